// The sites that the bash processes of one run counted, read from the
// run's shared table (shared_sites.h) and added to a coverage: each site's
// counts added up over its entries, placed on its line (site_column.h) as
// the source file reads now, as the branches of its block; each line's hits
// the most true and false answers one of its sites got. The sites under
// the texts of eval and bash -c are gathered with those texts' places,
// and placed where they are written before they are added
// (text_places.h). The
// table is read as memory that any process of the user could have
// written: an entry that does not lie whole in the arena, or does not read
// as one, ends its bucket's chain there.
#pragma once

#include <stdint.h>

#include "trace/coverage/coverage.h"

struct run_site {
  const char* file;  // null for a site under a text, until it is placed in a file
  uint64_t line;     // in the file, or the line bash was executing
  const char* text;
  outcome_counts counts;
  uint32_t origin;  // the entry of the text's place it stands under (arena offset / 8), 0 in a file
  int placed;       // its block is known already
  uint64_t block;
  int ran;  // 0: a site of a text that the finder found, which never ran
};

// The place of a text that eval or bash -c ran: its entry, the entry of
// the text under whose stream it stands (0 for none), the line bash
// numbers its first line by, its frames (shared_sites.h) and the first
// bytes of the part bash had yet to read.
struct run_text {
  uint32_t at;
  uint32_t container;
  uint64_t line;
  const char* frames;
  const char* text;
};

// The sites of a run's files and texts, gathered before they are placed;
// their strings are kept by the coverage they go to.
struct run_sites {
  run_site* sites;
  size_t count;
  size_t capacity;
  run_text* texts;
  size_t text_count;
  size_t text_capacity;
};

// The table as the launcher has it: the bucket heads and the bytes of the
// arena that are mapped (8-byte aligned).
struct sites_image {
  const uint32_t* buckets;
  uint32_t bucket_count;
  const char* arena;
  uint64_t bytes;
};

// The site added to the gathering. 0, or -1 without memory.
int add_run_site(run_sites* r, const run_site& site);

// Gathers the sites of the table. 0, or -1 without memory.
int gather_shared_sites(run_sites* r, coverage* c, const sites_image& image);

// The gathered sites become the coverage's branches and lines (those in a
// text only once they are placed in a file); the gathering is released.
// 0, or -1 without memory.
int place_run_sites(coverage* c, run_sites* r);

void release_run_sites(run_sites* r);

// Gathers the table's sites and places them, those of texts where their
// commands stand. 0, or -1 without memory.
int add_run_sites(coverage* c, const sites_image& image);
