// A whole file read into one heap block, for cond-trace's coverage, which
// parses coverage files and sources in memory.
#pragma once

#include <stddef.h>

// The bytes of the file open on fd, in *bytes (freed by the caller, even
// when the file is empty). 0, or -1 with errno set.
int read_descriptor_bytes(int fd, char** bytes, size_t* n);

// The same for the file at path.
int read_file_bytes(const char* path, char** bytes, size_t* n);
