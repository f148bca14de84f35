// The frames of a text entry in the run's shared table of sites, written
// as the entry keeps them (shared_sites.h): "T KIND LENGTH", then "C LINE
// PATH", "F PATH" and an "S LINE PATH" for each place the call was called
// from, a line each, in a block grown as they are written (the block that
// also holds the key of a call's place, shell_texts.cpp). May use the C
// library and base/decimal.h.
#pragma once

#include <stddef.h>

struct frames_text {
  char* bytes;  // NUL-terminated; freed by the caller
  size_t n;
  size_t capacity;
  int failed;  // a block could not grow: the text is incomplete
};

void add_frame_bytes(frames_text* t, const void* bytes, size_t n);
void add_frame_number(frames_text* t, unsigned long value);

// "KIND LINE PATH\n" (no line for a kind of "F"), the path empty when it
// is null; a line below 0 as 0.
void add_frame(frames_text* t, char kind, long line, const char* path);
