// A record written by the traced bash itself (trace_output.h).
#include "trace/trace_output.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include "base/output.h"

namespace {

// What take_output knew of the descriptor, for output_may_write.
struct taken_output {
  unsigned type;  // S_IFMT bits
  off_t size;     // of a regular file, as the record's writes grow it
  int shared;
};
taken_output taken = {0, 0, 0};

}  // namespace

int take_output(int descriptor, int shared) {
  struct stat record;
  if (fstat(descriptor, &record) != 0) return -1;
  taken = {record.st_mode & S_IFMT, record.st_size, shared};
  return 0;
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
  if (limit.rlim_cur == RLIM_INFINITY) {
    output_keeps_sigpipe = 0;
    return 0;
  }
  if (taken.shared) return -1;
  const auto bytes = static_cast<off_t>(n);
  if (taken.size + bytes > static_cast<off_t>(limit.rlim_cur)) return -1;
  taken.size += bytes;
  return 0;
}
