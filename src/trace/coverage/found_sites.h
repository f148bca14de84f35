// The test sites that bash's parser finds in files, for the coverage's
// merge: what the tracing loadable's finder (trace/sites_builtin.cpp)
// writes, and their reading into a coverage as sites that never ran.
//
// The finder reads the names of files on its standard input, each ended
// by a NUL byte, and writes for each, in their order, records that are
// each ended by a NUL byte:
//
//   'S' LINE NUL TEXT   a site: its line in decimal, then its text as bash
//                       prints the command back
//   'E' MESSAGE         the file's sites are void: it cannot be read or
//                       parsed, and why
//   '.'                 the end of the file's records
//
// A file whose records stop before their end (the finder's bash died
// there) has no sites either.
#pragma once

#include <stddef.h>

#include "trace/coverage/coverage.h"

inline constexpr char found_site = 'S';
inline constexpr char found_error = 'E';
inline constexpr char found_end = '.';

// Called for each file whose sites are void, with why (null when its
// records stopped before their end).
using found_void = void (*)(void* context, const char* file, const char* why);

// The found sites of the count files (the names the finder was given, in
// their order) in the n bytes, added to c as sites that never ran: both
// branches "-" and a line of no hits, each placed on its line as the file
// reads now (site_column.h). 0, or -1 without memory.
int add_found_sites(coverage* c, const char* bytes, size_t n, const char* const* files, size_t count,
                    found_void on_void, void* context);
