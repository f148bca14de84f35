// The caches of one bash's counting of test sites, for the counting of
// files (site_table.h) and of texts (text_sites.h): a hash table in the
// heap from the names the shell gives to the files they stand for, and one
// from a site to its entry in the run's shared table (shared_sites.h). A
// forked child inherits both and may go on using them, since the table is
// the same memory in both. May use the C library, base and trace/shared.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "trace/shared/shared_sites.h"

// A name the shell gave to a file, and what it stands for. A relative
// name is known together with the shell's current directory at the call.
struct named_file {
  uint32_t hash;
  char* key;  // the directory (empty for an absolute name), a NUL, the name, a NUL; null: the slot is free
  size_t key_length;
  char* path;  // absolute, without links; null when the file does not count
  size_t path_length;
  uint32_t path_hash;
  uint32_t id;          // its number among the names, which widening the table leaves alone
  uint64_t path_entry;  // its path's entry in the shared table (path_entry_of), 0 before it is asked for
};

// A site of a text has no file's name.
inline constexpr uint32_t no_name = UINT32_MAX;

// The caches started for the run's table as this process maps it (kept,
// and widened, by pointer) and the directory this bash started in (null:
// unknown), with a copy of it. 0, or -1 without memory.
int start_site_cache(site_space* space, const char* start_directory);

// The run's table as the caches reach it; null before they start.
site_space* cached_space();

// The entry of the name in the directory (null: the name's own), made on
// its first call; null without memory.
named_file* file_named(const char* name, const char* directory);

// The file that a frame's name stands for, when it counts: its entry, or
// null (also without memory, *failed then set).
named_file* counting_file(const char* source, const char* directory, int* failed);

// The entry of the site in the shared table, found on its first call in
// this process and kept: its arena offset, or 0 when the table has no room
// for it. A site in a file has the file's name (its number and path); one
// in a text has no_name, the text's entry and no path.
uint64_t slot_of(const entry_key& key, uint32_t file);

// The entry of the site on the line of the file, with the command's text,
// as slot_of gives it.
uint64_t site_of(const named_file* f, uint32_t line, const char* command);

// The caches' memory back.
void drop_site_cache();
