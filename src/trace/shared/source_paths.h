// The paths of the scripts a run traces: the file that a name from the
// shell's BASH_SOURCE stands for, and whether a path lies under a folder.
// The tracing loadable uses both (which files count for coverage, and
// --under); the coverage finds the scripts under a folder with the second.
// May use the C library and shared/joined.h.
#pragma once

#include <stddef.h>

// The file a name from the shell's BASH_SOURCE stands for, absolute and
// without links, in a new block; null when it stands for no file. A
// relative name is the current directory's file, or where that has none,
// the start directory's (when not null): a script named relatively goes on
// being its file after it changes directory.
char* source_file_path(const char* name, const char* start_directory);

// 1 when path is the folder's (its first n bytes) or lies below it; a
// folder that ends in '/' ("/" itself) holds every path that starts so.
int path_under(const char* path, const char* folder, size_t n);
