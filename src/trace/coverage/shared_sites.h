// The run's table of test sites, in its shared block (trace/trace_run.h):
// one table for every bash of the run, however many processes it makes.
// A site is a file (its absolute path without links), a line and the
// command's text as the shell printed it; its entry holds three counts
// (true, false, malformed), to which each call adds with an atomic
// operation, so that a count is in the table as soon as it is made and a
// bash that ends by exec, by a signal or by a crash has left every count.
//
// Entries are appended to the arena behind the block's fixed part by an
// atomic bump of its used length, and published by a compare-and-swap on
// the head of their bucket, a chain per bucket. An entry is whole before it
// is published and never changes afterwards but for its counts; one whose
// process was killed between the two is merely unused room. Two processes
// that add the same site at once may both publish it: the launcher adds
// such entries up. The integers are the machine's own, 8-byte aligned: the
// table never leaves the machine that made it.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum site_outcome : uint32_t { outcome_true, outcome_false, outcome_malformed, outcome_kinds };

// In the run's header.
struct shared_sites {
  uint32_t buckets;          // offset of the bucket heads in the block
  uint32_t bucket_count;     // a power of two; each head is an entry's arena offset / 8, 0 for none
  uint64_t arena;            // offset of the arena in the memory file
  uint64_t arena_size;       // the most bytes it may take
  alignas(8) uint64_t used;  // bytes taken, from 8 up: offset 0 is no entry
};

// An entry; behind it the path's bytes and a NUL, the text's and a NUL,
// padded to 8 bytes.
struct shared_site {
  alignas(8) uint64_t counts[outcome_kinds];
  uint32_t next;  // the bucket's next entry (arena offset / 8), 0 at its end
  uint32_t hash;
  uint32_t line;
  uint32_t path_length;
  uint32_t text_length;
  uint32_t unused;
};

// The bytes an entry takes.
inline uint64_t shared_site_size(uint64_t path_length, uint64_t text_length) {
  return (sizeof(shared_site) + path_length + 1 + text_length + 1 + 7) & ~uint64_t{7};
}

// One process's view of the table: the header and buckets in the block's
// fixed part, and the part of the arena mapped here.
struct site_space {
  shared_sites* head;
  uint32_t* buckets;
  char* arena;
  size_t mapped;
};

// The hash of a site: that of its path (site_path_hash), then its line and
// text.
uint32_t site_path_hash(const char* path, size_t length);
uint32_t site_hash(uint32_t path_hash, uint32_t line, const char* text, size_t length);

// The n bytes at offset in the arena, its mapping here widened to reach
// them; null when they lie beyond the arena or the mapping cannot widen.
char* site_bytes(site_space* space, uint64_t offset, uint64_t n);

// The entry of the site, found or added: its arena offset, or 0 when it is
// not there and the arena has no room for it (or cannot be mapped here).
uint64_t shared_site_of(site_space* space, const char* path, size_t path_length, uint32_t line,
                        const char* text, size_t text_length, uint32_t hash);

// The counts of the entry at the offset (found by shared_site_of).
uint64_t* shared_site_counts(site_space* space, uint64_t offset);
