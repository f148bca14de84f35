// What the connectives made of the values, node by node from the top, and
// the result.
#include "base/text.h"
#include "explain/sections.h"

namespace {

// Follows the sibling links from x.first to a negative index. The connective precedes every part
// but the first, so three parts get two.
void put_parts(const tree* t, const node& x, const char* connective) {
  for (int c = x.first; c >= 0; c = t->nodes[c].next) {
    if (c != x.first) put(connective);
    put_truth(t->nodes[c].value);
  }
}

// Each case writes only the start of its line; the shared end adds the node's own value, all that
// a group needs.
void put_value_of(const tree* t, int n, int level, void* /*context*/) {
  const node& x = t->nodes[n];
  put_node_indent(0, level + 1);
  switch (x.kind) {
    case node_primary:
      put_char('[');
      put_unsigned(static_cast<unsigned>(x.label));
      put("] ");
      break;
    case node_not:
      put("!: not ");
      put_truth(t->nodes[x.first].value);
      put(" = ");
      break;
    case node_group: put("( ... ): "); break;
    case node_and:
      put("-a: ");
      put_parts(t, x, " and ");
      put(" = ");
      break;
    case node_or:
      put("-o: ");
      put_parts(t, x, " or ");
      put(" = ");
      break;
    default: break;
  }
  put_truth(x.value);
  put_char('\n');
}

}  // namespace

void put_combination(const run_view& run) {
  const tree* t = run.structure;
  // A diagnostic leaves no tree, an empty tree has root -1, which must not index nodes, and a lone
  // primary combines nothing.
  if (t == nullptr || t->root < 0 || t->nodes[t->root].kind == node_primary) return;
  put("Combined:\n");
  walk_tree(t, parents_first, put_value_of, nullptr);
}

void put_result(const run_view& run) {
  put("Result: ");
  // Help and version are told by the last event before the status is read, since their status 0
  // would otherwise pass for a true expression.
  if (run.diagnostic != nullptr)
    put("malformed");
  else if (run_log.count > 0 && run_log.events[run_log.count - 1].kind == event_help_version)
    put(run_log.events[run_log.count - 1].value ? "the version line" : "the help text");
  else
    put_truth(run.status == 0);
  put(", exit status ");
  put_unsigned(static_cast<unsigned>(run.status));
  put(".\n");
}
