// The contents of a coverage file in memory, for cond-trace's coverage:
// the branch counts (lcov's BRDA lines, and the malformed counts beside
// them) and the line counts (DA) of every source file, as two lists. Reading a file, or a run's sites,
// appends to them; fold_coverage then sorts them by file, line, block and
// branch and adds up the entries of one place, so that any number of
// inputs merge alike. Counts saturate at the largest 64-bit number
// instead of wrapping.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "trace/shared/outcome.h"

// One branch of a block on a line. A site's block is its test; its
// branches are its outcomes (outcome.h): branch 0 counts its true
// answers, 1 its false ones and 2 its malformed ones (which
// decided nothing, and are no branch of lcov's: see tracefile.h).
struct branch_entry {
  const char* file;
  uint64_t line;
  uint64_t block;
  uint64_t branch;
  uint64_t taken;
  int ran;  // 0: lcov's "-", the block never ran (taken is then 0)
  int old;  // read from the coverage file that a merge adds to
  // The test's text, for a site that its line does not show (an unplaced
  // block, site_column.h), or null; the fold gives it to every branch of
  // the site.
  const char* text;
};

struct line_entry {
  const char* file;
  uint64_t line;
  uint64_t hits;
  const char* checksum;  // of the line's text when its counts were taken (line_checksum.h), or null
};

// The checksum of a line whose counts were taken from two texts.
extern const char mixed_checksum[];

struct string_block;

struct coverage {
  branch_entry* branches;
  size_t branch_count;
  size_t branch_capacity;
  line_entry* lines;
  size_t line_count;
  size_t line_capacity;
  string_block* strings;  // the files' paths, kept for the coverage's life
};

// Whether two branches are of one site: the same file, line and block.
int same_site(const branch_entry& a, const branch_entry& b);

// 0, or -1 without memory.
int add_branch(coverage* c, const branch_entry& b);
int add_line(coverage* c, const line_entry& l);

// Every entry of from added to c; its strings stay from's. 0, or -1
// without memory.
int append_coverage(coverage* c, const coverage& from);

// A copy of n bytes (and a NUL) that lives as long as the coverage; null
// without memory.
const char* keep_string(coverage* c, const char* bytes, size_t n);

// Sorted, with the counts of each place added up. A line keeps its
// checksum where its inputs agree or only one has one, and takes
// mixed_checksum where they differ.
void fold_coverage(coverage* c);

// In a folded coverage, each line with sites held to no more hits than the
// true and false answers of its sites: a malformed answer is no hit (lcov 2
// refuses a line that is hit where none of its branches was taken), also
// where an earlier form counted it as one. A line whose sites an exclusion
// marker took out keeps its hits, so this comes after the markers.
void settle_line_hits(coverage* c);

// The entries of files for which keep answers 0 taken out, in a folded
// coverage; the number of files taken out.
size_t drop_files(coverage* c, int (*keep)(const char* file, void* context), void* context);

// The sites (blocks of a line) of a folded coverage, and those of them of
// which no branch is old.
size_t count_sites(const coverage& c, size_t* fresh);

void release_coverage(coverage* c);

// Room for one more item in a list of items of size bytes, of which count
// are used, its block grown twofold when full: 0, or -1 when it could not
// grow.
int make_room(void** items, size_t count, size_t* capacity, size_t size);

// a + b, held at the largest count where the sum would wrap.
uint64_t saturating_add(uint64_t a, uint64_t b);
