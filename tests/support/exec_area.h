// The room an exec has for its vector and environment. The kernel copies
// the program's path and every argument and environment string, each with
// its NUL, onto the new stack, and counts them with one pointer for each
// string of the two vectors against a quarter of the stack limit: at least
// 128 KiB, at most 6 MiB. A vector beyond that fails with E2BIG. The
// pointer is the kernel's own: 8 bytes on a 64-bit kernel, also for a
// 32-bit program, whose own pointers are 4.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <string>
#include <vector>

// The room under the given stack limit (RLIM_INFINITY for none).
size_t exec_area_limit(rlim_t stack);

// The room under the calling process's own stack limit, which a child
// inherits.
size_t exec_area_limit();

// What the running kernel charges for each pointer of the two vectors.
size_t exec_pointer_charge();

// What one vector or environment string takes of the room.
size_t exec_word_area(const std::string& word);

// What these vector or environment strings take of the room.
size_t exec_area(const std::vector<std::string>& strings);
