/*
 * Redirects a descriptor to a memory file with dup2, keeping a duplicate of the original for
 * restoration. A value of -1 marks a descriptor already given back, so the destructor after finish
 * does nothing twice.
 */
#include "output_capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

output_capture::output_capture(int target) : target_(target) {
  std::fflush(stdout);
  std::fflush(stderr);
  file_ = memfd_create("cond-capture", MFD_CLOEXEC);
  saved_ = dup(target);
  if (file_ < 0 || saved_ < 0 || dup2(file_, target) < 0) std::abort();
}

output_capture::~output_capture() {
  restore();
  if (file_ >= 0) close(file_);
}

void output_capture::restore() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_, target_);
  close(saved_);
  saved_ = -1;
}

std::string output_capture::text() const {
  std::string written;
  char buf[65536];
  for (off_t at = 0;;) {
    // Reading at an explicit offset leaves the position shared with the target descriptor
    // untouched.
    ssize_t n = pread(file_, buf, sizeof buf, at);
    if (n <= 0) return written;
    written.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

std::string output_capture::finish() {
  restore();
  std::string written = text();
  close(file_);
  file_ = -1;
  return written;
}
