// The record of a traced call (trace_record.h).
#include "trace/trace_record.h"

#include <stdlib.h>

#include "explain/decided.h"
#include "explain/events.h"
#include "explain/primaries.h"
#include "explain/sections.h"
#include "explain/structure.h"
#include "explain/text.h"
#include "trace/shell_words.h"

namespace {

void put_header(const trace_place& place, char* const* words, int count, int status) {
  put(place.file);
  put_char(':');
  put(place.line);
  if (place.function != nullptr) {
    put(" (in ");
    put(place.function);
    put_char(')');
  }
  put(": ");
  put(words[0]);  // the name it was called by, as the script wrote it
  for (int i = 1; i < count; ++i) {
    put_char(' ');
    put_shell_word(words[i]);
  }
  put(" -> ");
  const event* last = run_log.count > 0 ? &run_log.events[run_log.count - 1] : nullptr;
  if (diagnostic_of_run() != nullptr)
    put("malformed");
  else if (last != nullptr && last->kind == event_help_version)
    put(last->value ? "the version line" : "the help text");
  else
    put_truth(status == 0);
  put(", status ");
  put_unsigned(static_cast<unsigned>(status));
  put_char('\n');
}

// The lines of the primaries that decided the value (marked by
// mark_deciding), and "Decided by:" when the list had more than one primary.
void put_deciding(const run_view& run) {
  const tree* t = run.structure;
  if (t->root < 0) return;
  // The tree's primaries and the record's come in the same order, so one
  // pass over both finds each: a search by number for each deciding one
  // would take the square of a long list's length.
  int primaries = 0;
  const event* e = run_log.events;
  primary p;
  for (int n = 0; n < t->count && e != nullptr; ++n) {
    const node& x = t->nodes[n];
    if (x.kind != node_primary) continue;
    e = next_primary(e, ++primaries, &p);
    if (e != nullptr && x.decides) put_primary(run, p);
  }
  if (primaries < 2) return;
  text_margin(1);
  put_decided_by(t);
  text_margin(0);
}

}  // namespace

int write_trace_record(int descriptor, const trace_place& place, char* const* words, int count, int status) {
  if (run_log.lost) return -1;
  run_view run = {words, count, status, diagnostic_of_run(), nullptr, 1};
  tree structure = {nullptr, 0, -1};
  if (run.diagnostic == nullptr) {
    if (build_tree(words, &structure) != 0) return -1;
    mark_deciding(&structure);
    run.structure = &structure;
  }
  text_start_on(descriptor);
  put_header(place, words, count, status);
  if (run.diagnostic != nullptr) {
    text_margin(1);
    put_malformed(run);
    text_margin(0);
  } else {
    put_deciding(run);
  }
  free(structure.nodes);
  return text_finish();
}
