// Fuzzes the whole program from its argument vector (entry point, bracket
// form, help and version, short forms, grammar, predicates and every
// diagnostic) in the world of world.h, and checks every answer against the
// recursive reference evaluator (tests/support/grammar_reference.h): the
// exit status, and the diagnostic byte for byte whenever standard error is
// captured. A disagreement is a finding.
//
// Input decoding (one input is one run of the program):
//   byte 0, bits 0-1: entry 0 of the vector
//                       0 "cond", 1 "[", 2 the first word of the input
//                       (so "/x/[", "./[" or any other name),
//                       3 none at all: an empty vector (argc 0, argv[0]
//                         null; the words are then ignored)
//   byte 0, bit 2:    POSIXLY_CORRECT set in the environment (else unset)
//   byte 0, bits 3-5: the ids the run takes (world.h)
//   byte 0, bits 6-7: ignored
//   byte 1:           descriptors 1 and 2 and the pseudo-terminal (world.h)
//   bytes 2..:        the words. Every NUL byte ends a word, so "\0" is one
//                     empty word and "a\0\0b" is "a", "", "b"; a last word
//                     without a NUL is taken when it is not empty. A word
//                     that begins with "@" names a file of the fixture tree.
//   The vector handed to the program is null-terminated, as from the kernel.
//
// Each input is one run through run_in_process, which starts from a fresh
// process's state and returns the exit status instead of ending the
// process. The reference answers first, in the same world; it writes
// nothing, so that the program then finds the files and descriptors as the
// reference did.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "grammar_reference.h"
#include "invocation/in_process.h"
#include "nul_fields.h"
#include "world.h"

namespace {

std::string shown(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) {
    text += text.empty() ? "\"" : " \"";
    for (unsigned char c : w) {
      if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
        static const char hex[] = "0123456789abcdef";
        text += "\\x";
        text += hex[c >> 4];
        text += hex[c & 15];
      } else {
        text += static_cast<char>(c);
      }
    }
    text += '"';
  }
  return text.size() > 2000 ? text.substr(0, 2000) + " ..." : text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int selector = data[0];
  const world_setting setting = world_setting_from(data[0], data[1]);

  // What one input allocates is freed before the call returns, and what is
  // kept from one input to the next keeps its room (see world.cpp).
  static nul_fields fields;
  fields.split(data + 2, size - 2);
  static std::vector<char*> argv;
  static std::vector<std::string_view> words;
  std::vector<std::string> expanded;
  static char cond_name[] = "cond", bracket_name[] = "[", empty_name[] = "";
  const int entry = selector & 3;
  argv.clear();
  if (entry == 0) argv.push_back(cond_name);
  if (entry == 1) argv.push_back(bracket_name);
  if (entry != 3) world_append_words(fields.fields, expanded, argv);
  if (entry == 2 && argv.empty()) argv.push_back(empty_name);
  words.assign(argv.begin(), argv.end());
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  static int posix_set = -1;
  if ((selector & 4) != 0 && posix_set != 1) setenv("POSIXLY_CORRECT", "1", 1);
  if ((selector & 4) == 0 && posix_set != 0) unsetenv("POSIXLY_CORRECT");
  posix_set = (selector & 4) != 0;

  world_enter(setting);
  reference_answer want = reference_run(words);
  const int status = run_in_process(argc, argv.data());
  world_leave();

  // Help and version write their text; when it cannot be written, the run
  // ends with the write error instead.
  if (want.writes_output && !world_out_writable(setting)) {
    want.status = 1;
    want.err = std::string(words[0]) + ": write error\n";
  }
  // What the report says, made only when there is one to make.
  auto breach = [&](const char* what) {
    const std::vector<std::string> copies(words.begin(), words.end());
    std::string detail = "words " + shown(copies);
    detail += "\nidentity " + std::to_string(setting.identity);
    detail += ", stdout mode " + std::to_string(setting.out_mode);
    detail += ", stderr mode " + std::to_string(setting.err_mode);
    detail += ", terminal at " + std::to_string(setting.terminal_at);
    detail += "\ncond: status " + std::to_string(status) + ", stderr " + shown({world_err()});
    detail += "\nreference: status " + std::to_string(want.status) + ", stderr " + shown({want.err});
    world_breach(what, detail);
  };
  if (status != want.status) breach("the exit status differs from the reference's");
  if (world_err_captured(setting) && world_err() != want.err)
    breach("the diagnostic differs from the reference's");
  if (world_out_captured(setting) && world_out().empty() == (want.writes_output && want.status == 0))
    breach("standard output is not what the run asked for");
  return 0;
}
