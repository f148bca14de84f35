// Fuzzes the whole program from its argument vector: entry point, bracket
// form, help and version, short forms, grammar, predicates and diagnostics.
//
// Input decoding (one input is one run of the program):
//   byte 0, bits 0-1: entry 0 of the vector
//                       0 "cond", 1 "[", 2 "/x/[" (a path ending in "["),
//                       3 none at all: an empty vector (argc 0, argv[0] null;
//                         the rest of the input is then ignored)
//   byte 0, bit 2:    POSIXLY_CORRECT set in the environment (else unset)
//   byte 0, bits 3-7: ignored
//   bytes 1..:        the expression words. Every NUL byte ends a word, so
//                     "\0" is one empty word and "a\0\0b" is "a", "", "b"; a
//                     last word without a NUL is taken when it is not empty.
//   The vector handed to the program is null-terminated, as from the kernel.
//
// Each input is one run through run_in_process, which starts from a fresh
// process's state and returns the exit status instead of ending the
// process. Nothing leaks across runs: the only heap blocks the program
// takes (the grammar's wider parenthesis stack, a long group list) stay
// reachable through process-wide pointers and are reused by later runs.
//
// The program's standard output and standard error go to /dev/null (see
// quiet_output.cpp); libFuzzer and the sanitizers report on a copy of the
// original standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "invocation/in_process.h"
#include "nul_fields.h"

namespace {

const char* const entry_zero[] = {"cond", "[", "/x/["};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int selector = data[0];

  nul_fields words(data + 1, size - 1);
  std::string name = (selector & 3) == 3 ? "" : entry_zero[selector & 3];
  std::vector<char*> argv;
  if ((selector & 3) != 3) {
    argv.push_back(name.data());
    argv.insert(argv.end(), words.fields.begin(), words.fields.end());
  }
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  if (selector & 4)
    setenv("POSIXLY_CORRECT", "1", 1);
  else
    unsetenv("POSIXLY_CORRECT");

  const int exit_status = run_in_process(argc, argv.data());

  // Every run ends with 0 (true, help, version) or 1 (false, diagnostic).
  if (exit_status != 0 && exit_status != 1) {
    std::fprintf(stderr, "exit status %d\n", exit_status);
    std::abort();
  }
  return 0;
}
