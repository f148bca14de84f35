// Where the binary under test is: the file the build made, and a copy of it
// that every user can reach for the runs that change to another user.
#pragma once

#include <string>

class temp_dir;

// Path of the binary the build made, or the one COND_TEST_BINARY names:
// CI runs a build's tests once more against another build's binary (the
// glibc one) without building them twice.
std::string cond_binary();

// Path of the cond-explain the build made, or the one
// COND_TEST_EXPLAIN_BINARY names.
std::string explain_binary();

// Path of a copy of that binary, mode 0755, in a directory of mode 0755
// under /tmp, made on first use and removed when the test program ends.
// A child that changes to an ordinary user execs this copy: the build tree
// may lie below a directory only its owner can enter (root's home, a folder
// made by mktemp -d), where the ordinary user could not exec the original.
const std::string& cond_binary_for_any_user();

// Copies a built file into dir under its own name, mode 0755, and returns
// the copy's path; aborts when the copy cannot be made. With dir under
// /tmp every user reaches the copy.
std::string copy_for_any_user(const std::string& file, const temp_dir& dir);
