// Runs a program as a child process with an exact argument vector and
// collects what it answers: exit status, standard output and standard
// error, byte for byte. Every end-to-end test goes through here; run_cond
// runs the binary under test, run_program any other program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "binary.h"

struct run_result {
  int status = -1;          // exit status, or -1 when the child did not exit
  int signal = 0;           // terminating signal, 0 when it exited
  std::string out;          // everything written on standard output
  std::string err;          // everything written on standard error
  std::string child_error;  // why the child never became the program; empty when it did
};

// The ids a child takes before exec: real and effective ids (the saved ids
// become the effective ones) and exactly the given supplementary groups.
struct run_ids {
  unsigned real_uid;
  unsigned effective_uid;
  unsigned real_gid;
  unsigned effective_gid;
  std::vector<unsigned> groups;
};

struct run_options {
  std::string argv0 = "cond";                  // entry 0 of the vector the child gets
  std::string program;                         // run_cond: file to exec instead of the built binary
  std::vector<std::string> env;                // the child's whole environment
  bool no_argv0 = false;                       // exec with an empty vector (argv[0] null)
  int stdin_fd = -1;                           // when >= 0, becomes the child's descriptor 0
  int stdout_fd = -1;                          // when >= 0, becomes descriptor 1 (not captured)
  int stderr_fd = -1;                          // when >= 0, becomes descriptor 2 (not captured)
  std::vector<std::pair<int, int>> extra_fds;  // {child fd, parent fd} pairs
  std::optional<run_ids> ids;                  // ids the child takes (needs root); see run_cond
  std::function<void()> in_child;              // runs in the child just before exec
};

// The whole vector a child gets: entry 0 (unless no_argv0), then the words.
std::vector<std::string> argument_vector(const std::vector<std::string>& args, const run_options& options);

// Runs the built binary, or options.program when that is given. With ids
// and no program, the child execs cond_binary_for_any_user() instead, which
// the user it becomes can reach wherever the build tree lies.
run_result run_cond(const std::vector<std::string>& args, const run_options& options = {});

// Runs `program` (an absolute path; options.program is not used).
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const run_options& options = {});

// For in_child: ends the child with status 125 and reports that `step`
// failed with the current errno; the run's child_error then says so.
[[noreturn]] void fail_child_setup(const char* step);
