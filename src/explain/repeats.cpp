// The repeated lookups (repeats.h). The lookups are sorted by what they
// found, so that equal ones stand together in the order of the run; in
// each such run of equals the first line that shows a kind of facts is
// remembered, and a later primary needing no more refers to the earliest
// of those. A lookup that found nothing shows its reason alone, whichever
// primary made it, so it needs no more than any line of its kind shows.
// Sorting keeps a long list with one file named thousands of times from
// comparing every lookup with every other.
#include "explain/repeats.h"

#include <stdlib.h>
#include <string.h>

#include "base/words.h"
#include "explain/facts.h"
#include "explain/primaries.h"

namespace {

struct shown_lookup {
  int event;    // its index in the record
  int primary;  // the number of its primary
  int extras;   // the facts its line shows besides the common ones (facts.h): none when not found
};

// -1, 0 or 1 as two numbers order; signed ones keep a consistent order
// (not their own) as unsigned, which is all that grouping equals needs.
int order(unsigned long long a, unsigned long long b) { return (a > b) - (a < b); }

// The keys that a lookup's facts sort by, in order, into keys; returns how
// many. A lookup that found nothing has the first three alone: its reason
// is all that its line shows.
size_t fact_keys(const event& e, unsigned long long* keys) {
  keys[0] = static_cast<unsigned>(e.follows_links);
  keys[1] = static_cast<unsigned>(e.value);
  keys[2] = static_cast<unsigned>(e.error);
  if (e.value != 0) return 3;
  const file_facts& f = e.file;
  keys[3] = f.mode;
  keys[4] = f.uid;
  keys[5] = f.gid;
  keys[6] = static_cast<unsigned long long>(f.size);
  keys[7] = static_cast<unsigned long long>(f.mtime.tv_sec);
  keys[8] = static_cast<unsigned long long>(f.mtime.tv_nsec);
  keys[9] = f.device;
  keys[10] = f.inode;
  return 11;
}

int compare_facts(const event& a, const event& b) {
  int o = strcmp(a.text, b.text);
  if (o != 0) return o;
  unsigned long long xs[11] = {};
  unsigned long long ys[11] = {};
  const size_t count = fact_keys(a, xs);
  fact_keys(b, ys);  // as many keys as a has, once their found-or-not agrees
  for (size_t i = 0; i < count && o == 0; ++i) o = order(xs[i], ys[i]);
  return o;
}

int compare_shown(const void* a, const void* b) {
  const shown_lookup& x = *static_cast<const shown_lookup*>(a);
  const shown_lookup& y = *static_cast<const shown_lookup*>(b);
  int o = compare_facts(run_log.events[x.event], run_log.events[y.event]);
  return o != 0 ? o : (x.event > y.event) - (x.event < y.event);
}

int extras_of(const run_view& run, const primary& p) {
  const event* b = find_event(p, event_binary);
  if (b == nullptr) return 0;
  const char* op = run.words[b->number];
  if (word_is(op, "-ef")) return show_identity;
  return word_is(op, "-nt") || word_is(op, "-ot") ? show_mtime : 0;
}

// Within equal lookups, in the order of the run: each refers to the
// earliest earlier primary that showed all it needs; one that refers to
// none shows its facts, and is remembered for the kind it shows, unless it
// is the right one of a comparison whose left one showed the same.
void mark_equals(const shown_lookup* from, const shown_lookup* to) {
  int first_showing[4] = {0, 0, 0, 0};  // by extras: the primary, 0 for none yet
  for (const shown_lookup* s = from; s < to; ++s) {
    int earliest = 0;
    for (int kind = 0; kind < 4; ++kind) {
      int p = first_showing[kind];
      if ((kind & s->extras) == s->extras && p != 0 && p < s->primary && (earliest == 0 || p < earliest))
        earliest = p;
    }
    event& lookup = run_log.events[s->event];
    lookup.same_as = earliest;
    lookup.as_left = earliest == 0 && s > from && s[-1].primary == s->primary;
    if (earliest == 0 && first_showing[s->extras] == 0) first_showing[s->extras] = s->primary;
  }
}

}  // namespace

int mark_repeated_lookups(const run_view& run) {
  int lookups = 0;
  for (int i = 0; i < run_log.count; ++i) lookups += run_log.events[i].kind == event_lookup;
  if (lookups < 2) return 0;
  auto* shown = static_cast<shown_lookup*>(malloc(sizeof(shown_lookup) * static_cast<size_t>(lookups)));
  if (shown == nullptr) return -1;
  int n = 0;
  primary p;
  const event* e = run_log.events;
  for (int number = 1; (e = next_primary(e, number, &p)) != nullptr; ++number) {
    if (p.end < 0) break;  // an unfinished primary shows no facts
    int extras = extras_of(run, p);
    for (const event* l = p.first; l < p.last; ++l)
      if (l->kind == event_lookup && l->looked_up)  // the empty name has no facts to repeat
        shown[n++] = {static_cast<int>(l - run_log.events), number, l->value == 0 ? extras : 0};
  }
  qsort(shown, static_cast<size_t>(n), sizeof *shown, compare_shown);
  for (int from = 0, to = 0; from < n; from = to) {
    for (to = from + 1; to < n; ++to)
      if (compare_facts(run_log.events[shown[from].event], run_log.events[shown[to].event]) != 0) break;
    mark_equals(shown + from, shown + to);
  }
  free(shown);
  return 0;
}
