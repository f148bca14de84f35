// Where the records go (destination.h).
#include "trace/launcher/destination.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "trace/launcher/end.h"
#include "trace/shared/say.h"
#include "trace/shared/trace_run.h"

namespace {

int same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The destination as the script's standard output or error (descriptor 1
// or 2) when it is the same file: records and the script's own writes then
// come in the order they were made (a record waits until it is written),
// and in a regular file both append, so that neither writes over the other
// (its flags are set back at the end). A character device that is no
// terminal (/dev/null) keeps no order.
void share_with(int standard, destination* d) {
  struct stat record;
  if (fstat(standard, &record) != 0 || !same_file(record, d->record)) return;
  if (!S_ISCHR(d->record.st_mode) || isatty(d->fd)) d->flags |= wait_written;
  if (!S_ISREG(d->record.st_mode)) return;
  d->flags |= shared_file;
  int status = fcntl(standard, F_GETFL);
  if (status >= 0 && (status & O_APPEND) == 0 && fcntl(standard, F_SETFL, status | O_APPEND) == 0)
    d->standard_flags[standard] = status;
}

}  // namespace

void open_destination(const char* file, int records_off, destination* d) {
  *d = {};
  for (int& flags : d->standard_flags) flags = -1;
  if (file != nullptr) {
    mode_t mask = umask(077);
    d->fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    int error = errno;
    umask(mask);
    if (d->fd < 0) end_with_failure(1, "cannot append to", file, error);
  } else {
    d->fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (d->fd < 0 && records_off) d->fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (d->fd < 0) {
      say("standard error is not open: the trace has nowhere to go (see -o)");
      end_launch(1);
    }
  }
  fstat(d->fd, &d->record);
  share_with(STDOUT_FILENO, d);
  share_with(STDERR_FILENO, d);
}

int goes_to(const destination& d, const char* path) {
  struct stat record;
  return stat(path, &record) == 0 && same_file(record, d.record);
}

void restore_standard_flags(const destination& d) {
  for (int standard = STDOUT_FILENO; standard <= STDERR_FILENO; ++standard)
    if (d.standard_flags[standard] >= 0) fcntl(standard, F_SETFL, d.standard_flags[standard]);
}
