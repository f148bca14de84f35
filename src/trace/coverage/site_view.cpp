// The sites of a coverage as the reports see them (site_view.h).
#include "trace/coverage/site_view.h"

#include <string.h>

// Folds a run of adjacent branches of one site into one record, so a site's branches must stand
// together; *i must be below branch_count on entry.
site_counts next_site(const coverage& c, size_t* i) {
  const branch_entry& first = c.branches[*i];
  site_counts s = {first.file, first.line, first.block, {}, first.text};
  for (; *i < c.branch_count && same_site(c.branches[*i], first); ++*i) {
    const branch_entry& b = c.branches[*i];
    // A branch number beyond the three outcomes is skipped, which keeps the index inside counts.
    if (b.branch <= outcome_malformed) s.counts[b.branch] = saturating_add(s.counts[b.branch], b.taken);
  }
  return s;
}

// A site of no calls never ran, whatever its branches say.
site_kind kind_of(const site_counts& s) {
  const uint64_t t = s.counts[outcome_true];
  const uint64_t f = s.counts[outcome_false];
  // Malformed answers matter only without true or false ones: counts 3, 0, 2 give
  // site_never_false.
  if (t > 0) return f > 0 ? site_both_ways : site_never_false;
  if (f > 0) return site_never_true;
  return s.counts[outcome_malformed] > 0 ? site_always_malformed : site_never_ran;
}

size_t file_branches_end(const coverage& c, size_t first) {
  size_t i = first;
  while (i < c.branch_count && strcmp(c.branches[i].file, c.branches[first].file) == 0) ++i;
  return i;
}

// Needs the lines in strcmp order of their files; a file without lines gets an empty range, *first
// == *end.
void file_lines(const coverage& c, const char* file, size_t from, size_t* first, size_t* end) {
  size_t i = from;
  while (i < c.line_count && strcmp(c.lines[i].file, file) < 0) ++i;
  *first = i;
  while (i < c.line_count && strcmp(c.lines[i].file, file) == 0) ++i;
  *end = i;
}
