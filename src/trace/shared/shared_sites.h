// The run's table of test sites, in its shared block (trace_run.h):
// one table for every bash of the run, however many processes it makes.
// A site is a file (its absolute path without links), a line and the
// command's text as the shell printed it; its entry holds three counts
// (true, false, malformed), to which each call adds with an atomic
// operation, so that a count is in the table as soon as it is made and a
// bash that ends by exec, by a signal or by a crash has left every count.
//
// A test called under the stream of a text that eval or bash -c ran is a
// site of that text's place: its entry names the place's entry (its
// origin) instead of a file, with the line being executed. A text's place
// holds the line bash numbers its first line by, the first bytes of the
// part of it that bash had yet to read, the entry of the text under whose
// stream it stands (its origin), and its frames: the text's kind and the
// unread part's length, the command's line and file, the call's file, and
// the places it was called from. The launcher finds each such test where
// it is written (text_places.h). A path's entry holds a file's path
// alone, for the places of forks (fork_places.h).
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

#include "trace/shared/outcome.h"

enum entry_kind : uint32_t { entry_site, entry_text, entry_path };

// In the run's header.
struct shared_sites {
  uint32_t buckets;          // offset of the bucket heads in the block
  uint32_t bucket_count;     // a power of two; each head is an entry's arena offset / 8, 0 for none
  uint64_t arena;            // offset of the arena in the memory file
  uint64_t arena_size;       // the most bytes it may take
  alignas(8) uint64_t used;  // bytes taken, from 8 up: offset 0 is no entry
};

// An entry; behind it the path's bytes and a NUL, the text's and a NUL,
// padded to 8 bytes. A site's path is its file's, empty in a text; a
// text's "path" is its frames, lines "T KIND LENGTH" (1 eval, 2 -c; the
// unread part's whole length), "C LINE PATH" (the command's), "F PATH"
// (the call's file) and "S LINE PATH" for each place it was called from,
// a path left empty where its file does not count; a path's entry has no
// text.
struct shared_site {
  alignas(8) outcome_counts counts;
  uint32_t next;  // the bucket's next entry (arena offset / 8), 0 at its end
  uint32_t hash;
  uint32_t line;  // a site's; a text's command's
  uint32_t path_length;
  uint32_t text_length;
  uint32_t origin;  // the text entry (arena offset / 8) a site or a text stands under, 0 for none
  uint32_t kind;    // entry_kind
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

// The hash of a path, which an entry's hash starts from (entry_hash).
uint32_t site_path_hash(const char* path, size_t length);

// What an entry is, but for its counts.
struct entry_key {
  entry_kind kind;
  uint32_t origin;
  const char* path;
  size_t path_length;
  uint32_t line;
  const char* text;
  size_t text_length;
  uint32_t hash;  // entry_hash's
};

// The hash of an entry: that of its path (site_path_hash), then its line
// and text; of an entry of another kind or in a text, its kind and origin
// too.
uint32_t entry_hash(const entry_key& key, uint32_t path_hash);

// The n bytes at offset in the arena, its mapping here widened to reach
// them; null when they lie beyond the arena or the mapping cannot widen.
char* site_bytes(site_space* space, uint64_t offset, uint64_t n);

// The entry, found or added: its arena offset, or 0 when it is not there
// and the arena has no room for it (or cannot be mapped here).
uint64_t shared_entry_of(site_space* space, const entry_key& key);

// The counts of the entry at the offset (found by shared_entry_of).
uint64_t* shared_site_counts(const site_space* space, uint64_t offset);
