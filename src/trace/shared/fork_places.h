// The places of forks, for the tests of a text that bash -c runs: each
// traced bash that forks notes, in the run's shared block, where the child
// was forked from (the file's path entry and the line, or the text entry
// and the line in it, shared_sites.h), under the child's process id. A
// bash that the child then becomes by exec, with the same id, finds there
// the place of the "bash -c" command that started it, and so where its
// text is written.
//
// The table has a slot for each id modulo its size; a slot is written by
// its child alone, its id last, and read whole or not at all: a reader
// takes it only when the id it read before and after the rest is its own
// and the parent is its own parent, so that a slot that another fork took
// meanwhile, or one left by a process long gone, is none.
#pragma once

#include <stdint.h>
#include <sys/types.h>

struct fork_place {
  uint32_t child;   // the forked process's id; 0 while the slot is written
  uint32_t parent;  // the id of the bash that forked it
  uint32_t line;    // the line of the command being run, in its file or its text
  uint32_t text;    // the text entry it stands in (arena offset / 8), or 0
  uint32_t path;    // the path entry of its file (arena offset / 8), or 0
  uint32_t unused;
};

inline constexpr uint32_t fork_place_count = 4096;

// The place noted for the child (in the child, just after the fork).
void note_fork_place(fork_place* table, uint32_t child, const fork_place& place);

// The place noted for this process, forked by parent: 1 and *place, or 0
// when there is none.
int find_fork_place(const fork_place* table, uint32_t child, uint32_t parent, fork_place* place);
