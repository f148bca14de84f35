// Which primaries decided the result: from the top down, a "!" and a group
// pass the decision to their part; a "-a" or "-o" whose value is what its
// true parts (for "-o") or false parts (for "-a") make of it passes it to
// those parts, and to all of them when every part was needed (a true "-a",
// a false "-o"). A lone primary decides alone.
#pragma once

#include "explain/structure.h"

// Sets each node's `decides` in a tree of build_tree.
void mark_deciding(tree* t);

// "Decided by: [2], [3]": the primaries marked by mark_deciding, in their
// order, on a line of their own; nothing when the tree is empty.
void put_decided_by(const tree* t);
