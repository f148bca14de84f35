// The room an exec has for its vector and environment. The kernel copies
// the program's path and every argument and environment string, each with
// its NUL, onto the new stack, and counts them with one pointer for each
// string of the two vectors against a quarter of the stack limit: at least
// 128 KiB, at most 6 MiB. A vector beyond that fails with E2BIG.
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

// What these vector or environment strings take of the room.
size_t exec_area(const std::vector<std::string>& strings);
