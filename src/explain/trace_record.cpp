// The record of a traced call (trace_record.h).
#include "explain/trace_record.h"

#include <stdlib.h>

#include "explain/events.h"
#include "explain/sections.h"
#include "explain/shell_words.h"
#include "explain/structure.h"
#include "explain/text.h"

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

// Marks, from the root down, the nodes whose values made their parent's:
// the operand of "!" and of a group; every part of a true "-a" and of a
// false "-o"; the false parts of a false "-a" and the true parts of a true
// "-o". The parents are visited before their children.
void mark_deciding(const tree* t, int n, int /*level*/, void* context) {
  int* marks = static_cast<int*>(context);
  const node& x = t->nodes[n];
  if (!marks[n]) return;
  for (int c = x.first; c >= 0; c = t->nodes[c].next) {
    const node& part = t->nodes[c];
    if (x.kind == node_and)
      marks[c] = x.value || !part.value;
    else if (x.kind == node_or)
      marks[c] = !x.value || part.value;
    else
      marks[c] = 1;
  }
}

// The lines of the primaries that decided the value, and "Decided by:"
// when there was more than one primary. -1 when there was no memory.
int put_deciding(const run_view& run) {
  const tree* t = run.structure;
  if (t->root < 0) return 0;
  int* marks = static_cast<int*>(calloc(static_cast<size_t>(t->count) * 2 + 1, sizeof(int)));
  if (marks == nullptr) return -1;
  int* deciding = marks + t->count;  // by primary number
  marks[t->root] = 1;
  walk_tree(t, mark_deciding, marks);
  int primaries = 0;
  for (int n = 0; n < t->count; ++n) {
    if (t->nodes[n].kind != node_primary) continue;
    ++primaries;
    if (marks[n]) deciding[t->nodes[n].label] = 1;
  }
  for (int number = 1; number <= primaries; ++number)
    if (deciding[number]) put_primary_lines(run, number);
  if (primaries > 1) {
    put_indent(1);
    put("Decided by:");
    const char* separator = " ";
    for (int number = 1; number <= primaries; ++number) {
      if (!deciding[number]) continue;
      put(separator);
      put_char('[');
      put_unsigned(static_cast<unsigned>(number));
      put_char(']');
      separator = ", ";
    }
    put_char('\n');
  }
  free(marks);
  return 0;
}

}  // namespace

int write_trace_record(int descriptor, const trace_place& place, char* const* words, int count, int status) {
  if (run_log.lost) return -1;
  run_view run = {words, count, status, diagnostic_of_run(), nullptr};
  tree structure = {nullptr, 0, -1};
  if (run.diagnostic == nullptr) {
    if (build_tree(words, &structure) != 0) return -1;
    run.structure = &structure;
  }
  text_start_on(descriptor);
  put_header(place, words, count, status);
  int made = 0;
  if (run.diagnostic != nullptr) {
    text_margin(1);
    put_malformed(run);
    text_margin(0);
  } else {
    made = put_deciding(run);
  }
  free(structure.nodes);
  int written = text_finish();
  return made == 0 && written == 0 ? 0 : -1;
}
