// The expression as the run grouped it, rebuilt from the record: each word
// the grammar consumed as a keyword ("!", "(", "-a", "-o", and the ")" of a
// closed group) and each primary it evaluated, in their order, have only
// one grouping, with "!" binding tightest and "-a" tighter than "-o". The
// short forms' "!" negates all that follows it. Primary and group values
// are the run's; a "!", "-a" or "-o" node holds what it made of them.
#pragma once

enum node_kind : unsigned char { node_primary, node_not, node_group, node_and, node_or };

struct node {
  int kind;
  int value;
  int label;    // primary: its number (from 1); not, group: the word index
  int start;    // primary: its first word's index
  int end;      // primary: the index behind its last word
  int parent;   // -1 at the root
  int first;    // first child, -1 for none
  int last;     // last child
  int next;     // next sibling, -1 for none
  int decides;  // 1 when its value decided the result (decided.h)
};

struct tree {
  node* nodes;
  int count;
  int root;  // -1 when the run grouped nothing (an empty list, a diagnostic)
};

// Builds the tree of a run that ended without a diagnostic; words is the
// vector the run had. 0, or -1 when there was no memory for it.
int build_tree(char* const* words, tree* result);

// Visits the tree from the root without recursion, the children of a node
// in order, and each node before its children (parents_first) or after
// them (children_first): visit(node index, level, context).
enum walk_order { parents_first, children_first };
void walk_tree(const tree* t, walk_order order, void (*visit)(const tree*, int, int, void*), void* context);
