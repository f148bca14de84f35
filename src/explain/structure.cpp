// The tree of structure.h. The builder keeps, for the innermost open group
// (or the whole expression), the and-level being built and the or-level
// it belongs to, and the run of "!" waiting for its term, much as the
// grammar keeps its running values; an open "(" saves them in a frame.
#include "explain/structure.h"

#include <stdlib.h>

#include "base/trace.h"
#include "base/words.h"
#include "explain/events.h"

namespace {

struct level {
  int and_node;   // the current and-level: -1 before its first term
  int or_node;    // the or-level so far: -1 before its first and-level ends
  int not_outer;  // the run of "!" before the next term: outermost,
  int not_inner;  // and innermost (-1 when none)
  int group;      // the group node this level fills (-1 at the top)
};

struct builder {
  tree* t;
  level current;
  level* frames;
  int depth;
};

int add_node(tree* t, int kind, int value, int label) {
  node& n = t->nodes[t->count];
  n = {kind, value, label, 0, 0, -1, -1, -1, -1, 0};
  return t->count++;
}

int add_primary(tree* t, int value, int number, int start, int end) {
  int n = add_node(t, node_primary, value, number);
  t->nodes[n].start = start;
  t->nodes[n].end = end;
  return n;
}

void add_child(tree* t, int parent, int child) {
  node& p = t->nodes[parent];
  t->nodes[child].parent = parent;
  if (p.first < 0)
    p.first = child;
  else
    t->nodes[p.last].next = child;
  p.last = child;
}

level fresh_level(int group) { return {-1, -1, -1, -1, group}; }

// Joins part to a level's node (head): the first part is the node itself,
// the second makes a connective of the kind over both, and each further
// one joins that connective, whose value follows. A head of the kind is
// that connective: a first part never is one (an and-level's terms are
// primaries, groups and negations; an or-level's parts are and-levels).
void join(tree* t, int* head, int kind, int part) {
  if (*head < 0) {
    *head = part;
    return;
  }
  if (t->nodes[*head].kind != kind) {
    int chain = add_node(t, kind, t->nodes[*head].value, 0);
    add_child(t, chain, *head);
    *head = chain;
  }
  add_child(t, *head, part);
  int& value = t->nodes[*head].value;
  value = kind == node_and ? value & t->nodes[part].value : value | t->nodes[part].value;
}

// A term has ended: the waiting "!" run takes it, then the and-level.
void finish_term(builder* b, int term) {
  tree* t = b->t;
  level& l = b->current;
  if (l.not_inner >= 0) {
    add_child(t, l.not_inner, term);
    for (int n = l.not_inner;; n = t->nodes[n].parent) {
      t->nodes[n].value = !t->nodes[t->nodes[n].first].value;
      if (n == l.not_outer) break;
    }
    term = l.not_outer;
    l.not_outer = l.not_inner = -1;
  }
  join(t, &l.and_node, node_and, term);
}

void end_and_level(builder* b) {
  level& l = b->current;
  if (l.and_node < 0) return;
  join(b->t, &l.or_node, node_or, l.and_node);
  l.and_node = -1;
}

void take_not(builder* b, int index) {
  level& l = b->current;
  int n = add_node(b->t, node_not, 0, index);
  if (l.not_inner >= 0)
    add_child(b->t, l.not_inner, n);
  else
    l.not_outer = n;
  l.not_inner = n;
}

void take_keyword(builder* b, char* const* words, int index) {
  const char* word = words[index];
  if (word_is(word, "!")) {
    take_not(b, index);
  } else if (word_is(word, "(")) {
    b->frames[b->depth++] = b->current;
    b->current = fresh_level(add_node(b->t, node_group, 0, index));
  } else if (word_is(word, "-o")) {
    end_and_level(b);
  }  // "-a": the and-level goes on
}

void close_group(builder* b, int value) {
  end_and_level(b);
  int content = b->current.or_node;
  int group = b->current.group;
  b->current = b->frames[--b->depth];
  add_child(b->t, group, content);
  b->t->nodes[group].value = value;
  finish_term(b, group);
}

int is_short_form_not(int rule) {
  return rule == rule_two_not || rule == rule_three_not || rule == rule_four_not;
}

}  // namespace

int build_tree(char* const* words, tree* result) {
  int opens = 0;
  for (int i = 0; i < run_log.count; ++i)
    if (run_log.events[i].kind == event_keyword && word_is(words[run_log.events[i].index], "(")) ++opens;
  // Each event makes at most one node and a connective one more; the short
  // forms' "!" come with a rule event each.
  size_t most = 2 * static_cast<size_t>(run_log.count) + 1;
  result->nodes = static_cast<node*>(malloc(sizeof(node) * most));
  level* frames = static_cast<level*>(malloc(sizeof(level) * static_cast<size_t>(opens + 1)));
  if (result->nodes == nullptr || frames == nullptr) {
    free(result->nodes);
    free(frames);
    result->nodes = nullptr;
    return -1;
  }
  result->count = 0;
  builder b = {result, fresh_level(-1), frames, 0};
  int short_nots = 0, primaries = 0, start = 0;
  for (int i = 0; i < run_log.count; ++i) {
    const event& e = run_log.events[i];
    switch (e.kind) {
      case event_rule: short_nots += is_short_form_not(e.value); break;
      case event_primary_start: start = e.index; break;
      case event_word:
        finish_term(&b, add_primary(result, e.value, ++primaries, e.index, e.index + 1));
        break;
      case event_primary_end:
        finish_term(&b, add_primary(result, e.value, ++primaries, start, e.index));
        break;
      case event_keyword: take_keyword(&b, words, e.index); break;
      case event_group_closed: close_group(&b, e.value); break;
      default: break;
    }
  }
  end_and_level(&b);
  int root = b.current.or_node;
  for (; short_nots > 0 && root >= 0; --short_nots) {
    int n = add_node(result, node_not, !result->nodes[root].value, 0);
    add_child(result, n, root);
    root = n;
  }
  result->root = root;
  free(frames);
  return 0;
}

// Down to the first child while there is one; from a node without one, on
// to its next sibling, or up to its parent, whose children are then done.
void walk_tree(const tree* t, walk_order order, void (*visit)(const tree*, int, int, void*), void* context) {
  int n = t->root, level = 0;
  while (n >= 0) {
    if (order == parents_first) visit(t, n, level, context);
    if (t->nodes[n].first >= 0) {
      n = t->nodes[n].first;
      ++level;
      continue;
    }
    for (;;) {
      if (order == children_first) visit(t, n, level, context);
      if (t->nodes[n].next >= 0) {
        n = t->nodes[n].next;
        break;
      }
      n = t->nodes[n].parent;
      --level;
      if (n < 0) return;
    }
  }
}
