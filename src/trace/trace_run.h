// The run: one block of shared memory that the launcher makes and every
// traced bash of the run maps, its child bash scripts' included. It holds
// what the launcher was told (where the records go, which to keep, how to
// show words, where the sites of its tests are counted) and the counts of
// the run, which each traced call adds to
// with atomic operations, so that the launcher can write the closing line
// once the script has ended, whatever process made the calls.
//
// The block lives in a memory file (memfd) that the launcher keeps open
// close-on-exec; a traced bash finds it through COND_TRACE_RUN ("PID:FD",
// the launcher's process and that descriptor), opens it once through
// /proc, maps it and closes the descriptor again, so that the run takes no
// descriptor in the script's processes. Its layout is this header and the
// strings behind it; both ends are built from this one header.
#pragma once

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>

// What a traced call was, for the counts and for --only.
enum : unsigned { call_false = 1, call_malformed = 2, call_surprising = 4 };

// How the records reach their destination from a traced bash.
enum : uint32_t {
  target_magic_link =
      1,  // target_path is /proc/PID/fd/N, the launcher's descriptor; else the file's own path
  target_shared_file = 2,  // a regular file that is also the script's standard error
  whole_words = 4,         // words in the record are never shortened
  no_records = 8,          // the run's destination takes no records (--coverage without -o)
};

// How a traced bash opens the destination's path, and how the launcher
// tries whether one could: for appending, never as the controlling
// terminal, without waiting for a pipe's reader, and not through a link
// at the end of the file's own path.
inline int destination_open_flags(uint32_t target_flags) {
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  return (target_flags & target_magic_link) != 0 ? flags : flags | O_NOFOLLOW;
}

// What the run's calls were, the records that were lost, and the calls
// that --coverage should have counted and could not.
struct run_counts {
  uint64_t tests, false_tests, malformed, surprising, lost, uncounted;
};

struct trace_run {
  char magic[8];  // run_magic
  uint32_t size;  // bytes of the block
  int32_t launcher;
  uint32_t flags;                        // the enum above
  uint32_t only;                         // call_* bits whose records are kept; 0 keeps every record
  uint64_t target_device, target_inode;  // the destination, checked after each open
  uint32_t target_path;                  // offset of the path to open, NUL-terminated
  uint32_t under;        // offset of the --under paths, each NUL-terminated, an empty one last
  uint32_t under_count;  // how many there are
  // --coverage: offset of the directory where each traced bash leaves its
  // site file (trace/coverage/site_file.h), an empty string when the run
  // counts no sites; and offset of the files that count, as lines "+PATH"
  // and "-PATH" (trace/coverage/site_table.h).
  uint32_t coverage;
  uint32_t coverage_paths;
  uint32_t reserved;
  run_counts counts;  // added to by every traced bash of the run
};

extern const char run_magic[8];

// The run's strings.
inline const char* run_string(const trace_run* run, uint32_t offset) {
  return reinterpret_cast<const char*>(run) + offset;
}

// The launcher's side. The block for the settings, in a memory file of
// its own whose descriptor (close-on-exec) is left in *descriptor; null
// (errno set) when it cannot be made. `under` holds under_count paths.
struct run_settings {
  uint32_t flags;
  uint32_t only;
  uint64_t target_device, target_inode;
  const char* target_path;
  const char* const* under;
  int under_count;
  const char* coverage;  // null when the run counts no sites
  const char* coverage_paths;
};
trace_run* make_run(const run_settings& settings, int* descriptor);

// The traced bash's side: the block that COND_TRACE_RUN's value names,
// mapped, or null when it names none (or none of this layout).
trace_run* attach_run(const char* handle);

// Adds a traced call of the kinds (call_* bits), with the records it lost,
// to the counts.
void count_call(run_counts* counts, unsigned kinds, uint64_t lost);
// Adds the counts to the run's, atomically.
void add_counts(trace_run* run, const run_counts& counts);

// "cond-trace: 12 tests traced: 3 false, 1 malformed, 2 surprising." and
// "; 4 records lost" and "; 2 tests not counted for coverage" before the
// full stop when any were, and then the coverage's part, into the text
// being written (explain/text.h).
void put_closing_line(const trace_run* run, const char* coverage_part = "");
