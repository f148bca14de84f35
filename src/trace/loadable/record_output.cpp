// A record written by the traced bash itself (record_output.h).
#include "trace/loadable/record_output.h"

#include <errno.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/output.h"

namespace {

// What take_output knew of the descriptor, for output_may_write.
struct taken_output {
  int signals;  // a write could raise SIGPIPE or SIGXFSZ
  int sized;    // a regular file under a file-size limit, whose size follows
  off_t size;   // its size, as the record's writes grow it
  off_t limit;
  int shared;
};
taken_output taken = {0, 0, 0, 0, 0};

}  // namespace

// Without a file-size limit only a pipe or a socket can raise a signal,
// and those are the descriptors that cannot seek (with terminals, which
// are kept from nothing in vain): a look at the position, which is far
// cheaper than a status lookup, tells them apart. Under a limit, the
// status gives the file's type and size.
int take_output(int descriptor, int shared) {
  taken = {0, 0, 0, 0, shared};
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    if (lseek(descriptor, 0, SEEK_CUR) >= 0) return 0;
    if (errno == EBADF) return -1;
    taken.signals = 1;
    return 0;
  }
  struct stat record;
  if (fstat(descriptor, &record) != 0) return -1;
  const unsigned type = record.st_mode & S_IFMT;
  taken.signals = type != S_IFCHR;
  taken.sized = type == S_IFREG;
  taken.size = record.st_size;
  taken.limit = static_cast<off_t>(limit.rlim_cur);
  return 0;
}

// Only a write that could raise a signal blocks them around it, which
// saves the shell two system calls a record.
int output_may_write(int /*descriptor*/, size_t n) {
  output_keeps_sigpipe = taken.signals;
  if (!taken.sized) return 0;
  if (taken.shared) return -1;
  const auto bytes = static_cast<off_t>(n);
  if (taken.size + bytes > taken.limit) return -1;
  taken.size += bytes;
  return 0;
}
