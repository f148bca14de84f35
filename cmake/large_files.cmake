# 64-bit file sizes, times and inode numbers in every build, on every
# target. A 32-bit glibc target keeps off_t, time_t and ino_t at 32 bits
# unless asked otherwise, and its stat then fails with EOVERFLOW for a file
# of 2 GiB or more, a time after 2038 or an inode number above 2^32: every
# file predicate would take such a file for a missing one. The definitions
# change nothing on a 64-bit target, and musl's types are 64 bits on every
# target anyway. They apply to everything built here, the program, the bash
# built-in, the tests and GoogleTest, so that all of them agree on the
# layout of struct stat. src/predicates/file_status.cpp refuses to compile
# where a type still comes out narrower.
#
# Sets COND_LARGE_FILE_DEFINITIONS, for probes that compile outside the
# build's targets (try_compile does not take directory definitions).
set(COND_LARGE_FILE_DEFINITIONS _FILE_OFFSET_BITS=64 _TIME_BITS=64)
add_compile_definitions(${COND_LARGE_FILE_DEFINITIONS})
