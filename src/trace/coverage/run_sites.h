// The sites that the bash processes of one run counted, read from the
// run's shared table (shared_sites.h) and added to a coverage: each site's
// counts added up over its entries, placed on its line (site_column.h) as
// the source file reads now, as the branches of its block; each line's hits
// the most calls one of its sites got. The table is read as memory that any
// process of the user could have written: an entry that does not lie whole
// in the arena, or does not read as one, ends its bucket's chain there.
#pragma once

#include <stdint.h>

#include "trace/coverage/coverage.h"

struct run_site {
  const char* file;
  uint64_t line;
  const char* text;
  uint64_t counts[3];  // true, false, malformed
};

// The sites of a run's files, gathered before they are placed; their
// strings are kept by the coverage they go to.
struct run_sites {
  run_site* sites;
  size_t count;
  size_t capacity;
};

// The table as the launcher has it: the bucket heads and the bytes of the
// arena that are mapped (8-byte aligned).
struct sites_image {
  const uint32_t* buckets;
  uint32_t bucket_count;
  const char* arena;
  uint64_t bytes;
};

// Gathers the sites of the table. 0, or -1 without memory.
int gather_shared_sites(run_sites* r, coverage* c, const sites_image& image);

// The gathered sites become the coverage's branches and lines; the
// gathering is released. 0, or -1 without memory.
int place_run_sites(coverage* c, run_sites* r);

void release_run_sites(run_sites* r);

// Gathers the table's sites and places them. 0, or -1 without memory.
int add_run_sites(coverage* c, const sites_image& image);
