// A source file's lines, read once, for placing a site on its line and for
// showing the line in the report.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct source_lines {
  char* bytes;
  size_t* starts;  // where each line starts; one more entry for the end
  size_t count;
};

// 0, or -1 (the file cannot be read, is no regular file, or no memory);
// the lines are then none.
int load_source(source_lines* s, const char* path);

// Line n (from 1), without its end, and its length; null when the file
// has no line n.
const char* source_line(const source_lines& s, uint64_t n, size_t* length);

void release_source(source_lines* s);
