// The primaries that decided the result (decided.h). A part decides when
// its parent does and its value is the parent's: for "-a" and "-o" that
// picks exactly the parts of the rule above (a true "-a" and a false "-o"
// have only parts of their own value), and a "!" or a group passes on to
// its one part whatever its value.
#include "explain/decided.h"

#include "base/text.h"

namespace {

void mark(const tree* /*t*/, int n, int /*level*/, void* context) {
  node* nodes = static_cast<tree*>(context)->nodes;
  node& x = nodes[n];
  if (x.parent < 0) {
    x.decides = 1;
    return;
  }
  const node& p = nodes[x.parent];
  x.decides = p.decides && (p.kind == node_not || p.kind == node_group || x.value == p.value);
}

}  // namespace

void mark_deciding(tree* t) { walk_tree(t, parents_first, mark, t); }

void put_decided_by(const tree* t) {
  if (t->root < 0) return;
  const char* separator = "Decided by: ";
  for (int n = 0; n < t->count; ++n) {  // primaries are made in their order
    const node& x = t->nodes[n];
    if (x.kind != node_primary || !x.decides) continue;
    put(separator);
    put_char('[');
    put_unsigned(static_cast<unsigned>(x.label));
    put_char(']');
    separator = ", ";
  }
  if (separator[0] == ',') put_char('\n');
}
