// Shared helpers for the predicate tests: real fixtures (files, FIFOs,
// sockets, pseudo-terminals, set times). The run-and-compare checker is
// expect_run from expect_run.h.
#pragma once

#include <string>
#include <vector>

#include "expect_run.h"
#include "run.h"

// Creates (or truncates) a regular file with the given content.
void write_file(const std::string& path, const std::string& content);

// Named pipe at the path; aborts the test on failure.
void make_fifo(const std::string& path);

// Unix-domain socket bound to the path; the socket file stays after the
// descriptor is closed.
void make_socket(const std::string& path);

// Sets the modification time to sec/nsec (access time too) and reads it back;
// false when the file system did not keep exactly that time.
bool set_mtime(const std::string& path, long long sec, long nsec, bool follow_links = true);

// A pseudo-terminal pair; both ends close when it goes away.
struct pseudo_terminal {
  int master = -1;
  int slave = -1;
  pseudo_terminal();
  ~pseudo_terminal();
  pseudo_terminal(const pseudo_terminal&) = delete;
  pseudo_terminal& operator=(const pseudo_terminal&) = delete;
  bool ok() const { return slave >= 0; }
};

// A pipe pair; both ends close when it goes away.
struct pipe_pair {
  int read_end = -1;
  int write_end = -1;
  pipe_pair();
  ~pipe_pair();
  pipe_pair(const pipe_pair&) = delete;
  pipe_pair& operator=(const pipe_pair&) = delete;
};
