// The checksum of a source line that a coverage file keeps for each line
// with a site (tracefile.h): lcov's, the MD5 digest of the line's bytes
// (without its end, "\n" or "\r\n") in base64 without its padding, 22
// characters. cond-trace --report checks it against the source it shows:
// a line whose checksum differs has changed since its counts were taken.
#pragma once

#include <stddef.h>

enum { line_checksum_room = 23 };

// The checksum of the line's n bytes, NUL-terminated, in room.
void line_checksum(const char* line, size_t n, char (&room)[line_checksum_room]);
