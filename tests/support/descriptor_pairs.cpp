#include "descriptor_pairs.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

pseudo_terminal::pseudo_terminal() {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return;
  if (grantpt(master) != 0 || unlockpt(master) != 0) return;
  unlocked = true;
  const char* name = ptsname(master);
  if (name) slave = open(name, O_RDWR | O_NOCTTY);
}

pseudo_terminal::~pseudo_terminal() {
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
}

namespace {

// What fd gives until its end or an error (a pseudo-terminal's master
// answers EIO for its end), reads that a signal interrupted read again.
std::string read_until_end(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      return text;
  }
}

}  // namespace

std::string pseudo_terminal::read_to_end() {
  if (slave >= 0) close(slave);
  slave = -1;
  // The master answers EIO (or 0) once the last slave is closed and what
  // it held has been read.
  return read_until_end(master);
}

pipe_pair::pipe_pair() {
  int fds[2];
  if (pipe(fds) == 0) {
    read_end = fds[0];
    write_end = fds[1];
  }
}

pipe_pair::~pipe_pair() {
  if (read_end >= 0) close(read_end);
  if (write_end >= 0) close(write_end);
}

stalled_pipe::stalled_pipe(std::chrono::milliseconds stall) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) abort();
  read_end_ = fds[0];
  write_end_ = fds[1];
  const std::string page(4096, 'f');
  // Ends when a write fails on the full pipe: with room for 65536 bytes, sixteen pages go in and
  // filling_ is 65536.
  for (ssize_t n; (n = write(write_end_, page.data(), page.size())) > 0;) filling_ += static_cast<size_t>(n);
  // Blocking from here on, for the writers that get this end: the flag
  // belongs to the open pipe, which their copies share.
  fcntl(write_end_, F_SETFL, 0);
  fcntl(read_end_, F_SETFL, 0);
  reader_ = std::thread([this, stall] { read_when_woken(stall); });
}

void stalled_pipe::read_when_woken(std::chrono::milliseconds stall) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, stall, [this] { return woken_; });
  }
  taken_ += read_until_end(read_end_);
}

void stalled_pipe::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  wake_.notify_one();
}

std::string stalled_pipe::finish() {
  if (write_end_ >= 0) close(write_end_);
  write_end_ = -1;
  wake();
  if (reader_.joinable()) reader_.join();
  return taken_.size() > filling_ ? taken_.substr(filling_) : std::string();
}

stalled_pipe::~stalled_pipe() {
  finish();
  close(read_end_);
}
