// Fuzzes cond-explain from its argument vector, in the world of world.h:
// the run of cond's layers with their events recorded, and every part of
// the explanation drawn from that record (the structure, the facts, the
// marked diagnostic). Whenever standard output is captured, the text is
// checked against itself and the run (explain_text_check.h); the exit
// status always against the recursive reference evaluator, since
// cond-explain answers what cond answers.
//
// Input decoding (one input is one run of cond-explain):
//   byte 0, bit 0:    the words follow a first word "[" (the bracket form)
//   byte 0, bit 1:    an empty vector (argc 0, argv[0] null; the rest of
//                     the input is then ignored)
//   byte 0, bit 2:    ignored
//   byte 0, bits 3-5: the ids the run takes (world.h)
//   byte 0, bits 6-7: ignored
//   byte 1:           descriptors 1 and 2 and the pseudo-terminal
//                     (world.h); a terminal chosen for descriptor 1 goes
//                     to 0 instead, since nobody reads it and a long
//                     explanation would fill it
//   bytes 2..:        the words, split at NUL bytes as fuzz/nul_fields.h
//                     says; a word that begins with "@" names a file of the
//                     fixture tree.
//
// Each input is one call of explain_run, which starts from a fresh state
// and returns the exit status. The record's block is kept for the next run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "explain/explain.h"
#include "explain_text_check.h"
#include "grammar_reference.h"
#include "nul_fields.h"
#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int selector = data[0];
  world_setting setting = world_setting_from(data[0], data[1]);
  if (setting.terminal_at == 1) setting.terminal_at = 0;

  // What one input allocates is freed before the call returns, and what is
  // kept from one input to the next keeps its room (see world.cpp).
  static nul_fields fields;
  fields.split(data + 2, size - 2);
  static std::vector<char*> argv;
  std::vector<std::string> expanded;
  static char explain_name[] = "cond-explain", bracket_name[] = "[";
  argv.clear();
  if (!(selector & 2)) {
    argv.push_back(explain_name);
    if (selector & 1) argv.push_back(bracket_name);
    world_append_words(fields.fields, expanded, argv);
  }
  const int argc = static_cast<int>(argv.size());

  // cond's own vector: entry 0 is "[" in the bracket form, else "cond".
  static std::vector<std::string_view> as_cond;
  as_cond.clear();
  if (argc > 0) {
    if (argc == 1 || std::string_view(argv[1]) != "[") as_cond.emplace_back("cond");
    as_cond.insert(as_cond.end(), argv.begin() + 1, argv.end());
  }
  argv.push_back(nullptr);

  world_enter(setting);
  reference_answer want = reference_run(as_cond);
  const int status = explain_run(argc, argv.data());
  world_leave();

  std::string problem;
  if (world_out_captured(setting)) {
    problem = explain_text_problem(world_out(), status, !world_err_captured(setting) || !world_err().empty());
    if (problem.empty() && status != want.status)
      problem = "exit status " + std::to_string(status) + ", cond's would be " + std::to_string(want.status);
  } else if (status != 0 && status != 1) {
    problem = "exit status " + std::to_string(status);
  }
  if (!problem.empty()) world_breach(problem, "explanation:\n" + world_out().substr(0, 20000));
  return 0;
}
