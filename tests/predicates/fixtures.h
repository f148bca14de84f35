// Shared helpers for the predicate tests: real fixtures (files, FIFOs,
// sockets, pseudo-terminals, set times) and one checker that runs the
// binary and compares status and standard error byte for byte.
#pragma once

#include <string>
#include <vector>

#include "run.h"

// Readable rendering of an argument vector for failure messages: every word
// quoted, control and non-ASCII bytes escaped.
std::string show_words(const std::vector<std::string>& words);

// Runs the binary with the words and expects the exit status and exactly
// the given standard error (standard output must stay empty).
void expect_run(const std::vector<std::string>& words, int status, const std::string& err = "",
                const run_options& options = {});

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
