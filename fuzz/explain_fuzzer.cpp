// Fuzzes cond-explain from its argument vector: the run of cond's layers
// with their events recorded, and every part of the explanation drawn from
// that record (the structure, the facts, the marked diagnostic).
//
// Input decoding (one input is one run of cond-explain):
//   byte 0, bit 0: the words follow a first word "[" (the bracket form)
//   byte 0, bit 1: an empty vector (argc 0, argv[0] null; the rest of the
//                  input is then ignored)
//   byte 0, bits 2-7: ignored
//   bytes 1..:     the words, split at NUL bytes as fuzz/nul_fields.h says.
//
// Each input is one call of explain_run, which starts from a fresh state
// and returns the exit status. The record's block is kept for the next run.
// The explanation and the diagnostics go to /dev/null (quiet_output.cpp).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "explain/explain.h"
#include "nul_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int selector = data[0];

  nul_fields words(data + 1, size - 1);
  std::string name = "cond-explain", bracket = "[";
  std::vector<char*> argv;
  if (!(selector & 2)) {
    argv.push_back(name.data());
    if (selector & 1) argv.push_back(bracket.data());
    argv.insert(argv.end(), words.fields.begin(), words.fields.end());
  }
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  const int exit_status = explain_run(argc, argv.data());

  // cond's 0 or 1, or 1 for an explanation that could not be given.
  if (exit_status != 0 && exit_status != 1) {
    std::fprintf(stderr, "exit status %d\n", exit_status);
    std::abort();
  }
  return 0;
}
