// The sites of a folded coverage as its reports see them (coverage_report.h,
// cobertura.h): each block of branches of a line one site, with its counts
// of true, false and malformed answers, and what it is.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "trace/coverage/coverage.h"

struct site_counts {
  const char* file;
  uint64_t line;
  uint64_t block;
  outcome_counts counts;
  const char* text;  // the test's text, for a site that its line does not show, or null
};

enum site_kind { site_both_ways, site_never_false, site_never_true, site_always_malformed, site_never_ran };

// The site whose branches start at branches[*i]; *i moves past them.
site_counts next_site(const coverage& c, size_t* i);

site_kind kind_of(const site_counts& s);

// The end of the branches of the file whose first is branches[first].
size_t file_branches_end(const coverage& c, size_t first);

// The first of the file's lines at or after lines[from], and the end of
// them: [*first, *end).
void file_lines(const coverage& c, const char* file, size_t from, size_t* first, size_t* end);
