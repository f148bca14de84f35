// The run: one block of shared memory that the launcher makes and every
// traced bash of the run maps, its child bash scripts' included. It holds
// what the launcher was told (which records to keep, how to show words,
// which files count for coverage), the counts of the run, which each
// traced call adds to with atomic operations, the ring through which every
// record travels to the launcher (record_ring.h), and the run's table of
// test sites (shared_sites.h) with the places of its forks
// (fork_places.h). So a traced bash writes nothing
// itself and holds no descriptor: the launcher alone writes the records to
// their destination, and reads the sites at the end.
//
// The block lives in a memory file (memfd) that the launcher keeps open
// close-on-exec; a traced bash finds it through COND_TRACE_RUN
// ("PID:FD:SIZE", the launcher's process, that descriptor and the bytes of
// the block's fixed part), opens it through /proc once, when the loadable
// is loaded (before the script's first line), maps it and closes the
// descriptor again. A forked subshell keeps its parent's mappings. The
// block has a fixed part, mapped whole, and behind it the sites' arena,
// which the file holds at its largest size from the start (its pages cost
// nothing until they are touched) and which each process maps a part of,
// widened (mremap) as the table grows, without a descriptor. A bash maps
// the fixed part and the arena's first part at once, in one mapping: every
// bash of a run pays for its attaching, and each system call counts. Both
// ends are built from this one header.
//
// The launcher holds the block's life lock, a robust process-shared mutex,
// from the start to its end: a bash that finds it free, or left by a dead
// owner, knows that no launcher reads the run any more (it was killed), and
// goes on untraced instead of waiting for it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "trace/shared/record_ring.h"
#include "trace/shared/shared_sites.h"

// What a traced call was, for the counts and for --only: a bit for each
// outcome but true (outcome.h), and one for a call whose answer may
// surprise its writer.
enum : unsigned {
  call_false = 1U << outcome_false,
  call_malformed = 1U << outcome_malformed,
  call_surprising = 1U << outcome_kinds,
};

// The run's settings.
enum : uint32_t {
  whole_words = 1,  // words in the record are never shortened
  no_records = 2,   // the run's destination takes no records (--coverage without -o)
  // The destination is a regular file that is also the script's standard
  // output or error: under a file-size limit of its own a bash writes no
  // record there, since the room under it is the script's.
  shared_file = 4,
  // The destination is also where the script's own output goes: each record
  // waits until the launcher has written it, so that the two come in the
  // order they were made.
  wait_written = 8,
};

// What the run's calls were; the records that were lost (asked for and not
// written whole); the tests made before a bash could reach the run, which
// it could neither record nor count; and the calls that --coverage should
// have counted and could not.
struct run_counts {
  uint64_t tests, false_tests, malformed, surprising, lost, untraced, uncounted;
};

struct trace_run {
  char magic[8];  // run_magic
  uint32_t size;  // bytes of the fixed part: this header, its strings, the ring, the buckets
  int32_t launcher;
  uint32_t flags;        // the enum above
  uint32_t only;         // call_* bits whose records are kept; 0 keeps every record
  uint32_t under;        // offset of the --under paths, each NUL-terminated, an empty one last
  uint32_t under_count;  // how many there are
  // --coverage: offset of the files that count, as lines "+PATH" and
  // "-PATH" (trace/loadable/file_rules.h); an empty string when the run
  // counts no sites.
  uint32_t coverage_paths;
  // --coverage: offset of the table of the places of forks
  // (trace/shared/fork_places.h), 0 when the run counts no sites.
  uint32_t fork_places;
  alignas(8) run_counts counts;        // added to by every traced bash of the run
  alignas(16) unsigned char life[64];  // the launcher's robust mutex
  record_ring ring;
  shared_sites sites;
};

extern const char run_magic[8];

struct fork_place;

// The run's table of the places of forks, or null when it counts no
// sites.
fork_place* run_fork_places(trace_run* run);

// The run's strings and other parts of the fixed part.
inline const char* run_string(const trace_run* run, uint32_t offset) {
  return reinterpret_cast<const char*>(run) + offset;
}
inline char* run_part(trace_run* run, uint32_t offset) { return reinterpret_cast<char*>(run) + offset; }

// The launcher's side. The block for the settings, in a memory file of
// its own whose descriptor (close-on-exec) is left in *descriptor, its life
// lock held by the calling thread; null (errno set) when it cannot be made.
// `under` holds under_count paths. A ring_size or arena_size of 0 takes the
// default, which is smaller on a machine of 32-bit addresses.
struct run_settings {
  uint32_t flags;
  uint32_t only;
  const char* const* under;
  int under_count;
  const char* coverage_paths;  // null when the run counts no sites
  uint32_t ring_size;          // a power of two, at least 4096
  uint64_t arena_size;
};
trace_run* make_run(const run_settings& settings, int* descriptor);

// The run's handle, as COND_TRACE_RUN gives it to every bash of the run,
// in room (run_handle_room bytes), for the block that make_run left in the
// descriptor.
enum { run_handle_room = 64 };
const char* run_handle(const trace_run* run, int descriptor, char (&room)[run_handle_room]);

// The whole of the sites' arena mapped in the launcher's process, for the
// reading at the end (shared_sites.h); 0, or -1 when it cannot be.
int map_run_sites(int descriptor, trace_run* run, site_space* space);

// The run and the arena's mappings given back (the launcher's, or a test's).
void unmap_run(trace_run* run, site_space* space);

// The life lock that make_run took, let go by the thread that holds it, and
// the block given back: the end of a run in a process that goes on (a
// test's). A robust lock still held stays on its thread's list of them, which
// would then lead the next robust lock of the thread into memory that is
// gone.
void end_run(trace_run* run);

// The traced bash's side: the block that COND_TRACE_RUN's value names,
// mapped with the first part of its arena (in *space), or null when it
// names none (or none of this layout) that can be reached now.
trace_run* attach_run(const char* handle, site_space* space);

// 1 while the launcher lives; 0 once it has gone (its life lock was left
// by its death, or given up), and from then on the ring is closed.
int run_lives(trace_run* run);

// Adds a traced call of the kinds (call_* bits) to the counts.
void count_call(run_counts* counts, unsigned kinds);
// Adds the counts to the run's, atomically.
void add_run_counts(trace_run* run, const run_counts& counts);

// "cond-trace: 12 tests traced: 3 false, 1 malformed, 2 surprising." and
// "; 4 records lost", "; 1 test not traced" and "; 2 tests not counted for
// coverage" before the full stop when any were, and then the coverage's
// part, into the text being written (base/text.h).
void put_closing_line(const trace_run* run, const char* coverage_part = "");

// A robust process-shared mutex made in room (the life lock's, the ring's
// lock's): 0, or -1 when it cannot be.
int make_shared_lock(unsigned char* room);

// The futex word operations of the ring, shared between processes: waits
// while *word holds expected, at most timeout_ms (-1: without a limit);
// wakes up to n waiters.
void futex_wait(uint32_t* word, uint32_t expected, long timeout_ms);
void futex_wake(uint32_t* word, int n);
