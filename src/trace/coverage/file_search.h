// The search of a list sorted by file name (strcmp's order) for a file:
// the run's scripts, a folded coverage's branches and lines, a run's
// quoted words. Each item holds its file's path (a const char*) at the
// same offset. May use the C library.
#pragma once

#include <stddef.h>

// The index of the first of the count items, each size bytes apart, whose
// file is not ordered before `file`; count where there is none.
size_t first_of_file(const void* items, size_t count, size_t size, size_t offset, const char* file);

// Whether one of the sorted items is of the file.
int lists_file(const void* items, size_t count, size_t size, size_t offset, const char* file);
