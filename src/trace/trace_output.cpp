// The destination of a traced bash's records (trace_output.h).
#include "trace/trace_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/output.h"

namespace {

// This process's descriptor of the run's destination, above the soft
// limit, or -1; the run it belongs to, and its file type. A child bash
// script is a process of its own and opens its own; a subshell inherits
// the parent's.
int kept = -1;
const trace_run* kept_for = nullptr;
unsigned kept_type = 0;
int no_room = 0;  // the soft limit cannot be raised here: a descriptor for each record

// What take_output knew of the descriptor it gave, for output_may_write.
struct taken_output {
  int descriptor;
  int opened;       // opened for this record alone
  unsigned type;    // S_IFMT bits
  int sized;        // size is known
  off_t size;       // of a regular file, as the record's writes grow it
  int shared_file;  // the script's own standard error
};
taken_output taken = {-1, 0, 0, 0, 0, 0};

int is_destination(const struct stat& record, const trace_run* run) {
  return record.st_dev == run->target_device && record.st_ino == run->target_inode;
}

// The run's destination, opened from its path: appending, never becoming
// the controlling terminal, and without waiting for a pipe's reader, which
// may be gone; then written as the script writes, waiting when it is full.
// A path that names another file now (renamed, replaced) gives nothing.
int open_destination(const trace_run* run, struct stat* record) {
  int fd = open(run_string(run, run->target_path), destination_open_flags(run->flags));
  if (fd < 0) return -1;
  if (fstat(fd, record) != 0 || !is_destination(*record, run) ||
      (S_ISFIFO(record->st_mode) && fcntl(fd, F_SETFL, O_APPEND) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A copy of fd above the soft descriptor limit, which the script's
// redirections cannot reach, or -1 when the hard limit leaves no room. The
// soft limit is raised for the copy alone and set back at once.
int above_soft_limit(int fd) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max ||
      limit.rlim_cur > INT_MAX - 64)
    return -1;
  struct rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max - limit.rlim_cur > 64 ? limit.rlim_cur + 64 : limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) return -1;
  int high = fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(limit.rlim_cur));
  setrlimit(RLIMIT_NOFILE, &limit);
  return high;
}

// Whether the kept descriptor can stay: while the soft limit lies at or
// below it, no redirection of the script reaches it. A script that raises
// its own soft limit past it could name that number (and bash would keep
// its own close-on-exec descriptor there, undoing the redirection), so the
// number is given up at the next record, and a new one taken above the new
// limit if there is room. Cheaper than a status lookup.
int still_kept(const trace_run* run) {
  if (kept < 0 || kept_for != run) return 0;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur <= static_cast<rlim_t>(kept)) return 1;
  close(kept);
  kept = -1;
  return 0;
}

// The run's destination for a record: the kept descriptor, or a new one,
// kept above the soft limit where there is room.
int run_destination(const trace_run* run) {
  if (still_kept(run)) {
    taken.type = kept_type;
    return kept;
  }
  struct stat record;
  int fd = open_destination(run, &record);
  if (fd < 0) return -1;
  taken = {fd, 1, record.st_mode & S_IFMT, 1, record.st_size, 0};
  if (no_room) return fd;
  int high = above_soft_limit(fd);
  if (high < 0) {
    no_room = 1;
    return fd;
  }
  close(fd);
  kept = high;
  kept_for = run;
  kept_type = taken.type;
  taken.opened = 0;
  return high;
}

}  // namespace

int take_output(const trace_run* run, int explicit_descriptor) {
  int fd = explicit_descriptor >= 0 ? explicit_descriptor : STDERR_FILENO;
  taken = {fd, 0, 0, 0, 0, fd == STDERR_FILENO};
  if (explicit_descriptor < 0 && run != nullptr) {
    fd = run_destination(run);
    if (fd < 0) return -1;
    taken.descriptor = fd;
    taken.shared_file = (run->flags & target_shared_file) != 0;
    return fd;
  }
  struct stat record;
  if (fstat(fd, &record) != 0) return -1;
  taken.type = record.st_mode & S_IFMT;
  taken.sized = 1;
  taken.size = record.st_size;
  return fd;
}

// Only a pipe, a socket or a file under a file-size limit can raise a
// signal: for the others the write goes without blocking any, which saves
// the shell two system calls a record.
int output_may_write(int /*descriptor*/, size_t n) {
  output_keeps_sigpipe = 1;
  if (taken.type == S_IFCHR) {
    output_keeps_sigpipe = 0;
    return 0;
  }
  if (taken.type != S_IFREG) return 0;
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 0;  // the write fails over a limit, and raises nothing
  const auto bytes = static_cast<off_t>(n);
  if (limit.rlim_cur == RLIM_INFINITY) {
    output_keeps_sigpipe = 0;
    return 0;
  }
  if (taken.shared_file) return -1;
  struct stat record;
  if (!taken.sized) {  // the file as the record's first write finds it (appending)
    if (fstat(taken.descriptor, &record) != 0) return -1;
    taken.sized = 1;
    taken.size = record.st_size;
  }
  if (taken.size + bytes > static_cast<off_t>(limit.rlim_cur)) return -1;
  taken.size += bytes;
  return 0;
}

void give_back_output(int descriptor) {
  if (taken.opened) close(descriptor);
  taken.opened = 0;
}
