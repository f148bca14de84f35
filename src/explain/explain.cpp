// The host of an explained run: cond's layers, compiled with their events
// recorded (base/trace.h), run in this process over the words, with entry 0
// set as cond would have it; then the record is turned into text.
#include "explain/explain.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/output.h"
#include "base/report.h"
#include "base/text.h"
#include "explain/decided.h"
#include "explain/events.h"
#include "explain/repeats.h"
#include "explain/sections.h"
#include "explain/structure.h"
#include "invocation/in_process.h"

namespace {

char cond_name[] = "cond";

// A line of cond-explain's own on standard error, status 1.
int own_failure(const char* name, const char* message) {
  iovec pieces[] = {output_piece(name != nullptr ? name : "cond-explain"), output_piece(": "),
                    output_piece(message)};
  write_pieces(STDERR_FILENO, pieces, 3);
  return 1;
}

// The explanation of the run just made; 0, or the failure's message.
const char* explain(char* const* words, int count, int status) {
  run_view run = {words, count, status, diagnostic_of_run(), nullptr, 0, 0};
  tree structure = {nullptr, 0, -1};
  if (mark_repeated_lookups(run) != 0) return memory_exhausted_line;
  if (run.diagnostic == nullptr) {
    if (build_tree(words, &structure) != 0) return memory_exhausted_line;
    mark_deciding(&structure);
    run.structure = &structure;
  }
  text_start();
  put_reading(run);
  put_primaries(run);
  put_combination(run);
  if (run.structure != nullptr) put_decided_by(run.structure);
  put_malformed(run);
  put_result(run);
  free(structure.nodes);
  return text_finish() == 0 ? nullptr : "write error\n";
}

}  // namespace

const event* diagnostic_of_run() {
  for (int i = run_log.count - 1; i >= 0; --i)
    if (run_log.events[i].kind == event_diagnostic) return &run_log.events[i];
  return nullptr;
}

int explain_run(int argc, char** argv) {
  char* own_name = argc > 0 ? argv[0] : nullptr;
  char* no_words[] = {cond_name, nullptr};
  char** words = no_words;
  int count = 1;
  if (argc >= 2 && strcmp(argv[1], "[") == 0) {  // as cond run under the name "["
    words = argv + 1;
    count = argc - 1;
  } else if (argc >= 1) {
    argv[0] = cond_name;
    words = argv;
    count = argc;
  }
  start_log();
  int status = run_in_process(count, words);
  const char* failure = run_log.lost ? memory_exhausted_line : explain(words, count, status);
  if (argc >= 1) argv[0] = own_name;
  return failure == nullptr ? status : own_failure(own_name, failure);
}
