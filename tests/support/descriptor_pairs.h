// Pairs of connected descriptors for a child's standard streams: a
// pseudo-terminal (a real terminal without a console) and a pipe. Both ends
// close when the holder goes away. And a pipe whose reader has stopped
// reading, into which every write blocks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct pseudo_terminal {
  int master = -1;
  int slave = -1;
  bool unlocked = false;  // a master was allocated, granted and unlocked
  pseudo_terminal();
  ~pseudo_terminal();
  pseudo_terminal(const pseudo_terminal&) = delete;
  pseudo_terminal& operator=(const pseudo_terminal&) = delete;
  bool ok() const { return slave >= 0; }  // both ends are open
  // Closes this holder's slave and reads the master until no slave is open
  // anywhere: everything written to the terminal, once the children that
  // had it have ended. A read that does not wait would miss what the
  // terminal has not yet passed on to its master.
  std::string read_to_end();
};

struct pipe_pair {
  int read_end = -1;
  int write_end = -1;
  pipe_pair();
  ~pipe_pair();
  pipe_pair(const pipe_pair&) = delete;
  pipe_pair& operator=(const pipe_pair&) = delete;
};

// A pipe that is full from the start and whose reader waits: a write into
// write_end blocks until the reader wakes, after `stall` or at wake() or
// finish(), whichever comes first, and then takes everything until no write end is
// left. The stall bounds how long a write that should have given up can
// hang a test.
class stalled_pipe {
 public:
  explicit stalled_pipe(std::chrono::milliseconds stall);
  ~stalled_pipe();
  stalled_pipe(const stalled_pipe&) = delete;
  stalled_pipe& operator=(const stalled_pipe&) = delete;

  int write_end() const { return write_end_; }  // blocking, close-on-exec
  // Wakes the reader, which then takes what is written.
  void wake();
  // Closes the write end, wakes the reader and waits for the end of the
  // data: what the writers wrote behind the bytes that filled the pipe.
  std::string finish();

 private:
  void read_when_woken(std::chrono::milliseconds stall);
  int read_end_ = -1;
  int write_end_ = -1;
  size_t filling_ = 0;
  std::string taken_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::thread reader_;
};
