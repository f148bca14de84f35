// Runs a program as a child process with an exact argument vector and
// collects what it answers: exit status, standard output and standard
// error, byte for byte. Every end-to-end test goes through here; run_cond
// runs the binary under test, run_program any other program.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct run_result {
  int status = -1;  // exit status, or -1 when the child did not exit
  int signal = 0;   // terminating signal, 0 when it exited
  std::string out;  // everything written on standard output
  std::string err;  // everything written on standard error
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
  std::function<void()> in_child;              // runs in the child just before exec
};

// Path of the binary under test.
std::string cond_binary();

// The whole vector a child gets: entry 0 (unless no_argv0), then the words.
std::vector<std::string> argument_vector(const std::vector<std::string>& args, const run_options& options);

// Runs the built binary, or options.program when that is given.
run_result run_cond(const std::vector<std::string>& args, const run_options& options = {});

// Runs `program` (an absolute path; options.program is not used).
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const run_options& options = {});

// For in_child: become uid/gid with exactly the given supplementary groups
// (real, effective and saved ids all set). Exits the child with 125 on failure.
void drop_privileges(unsigned uid, unsigned gid, const std::vector<unsigned>& groups);
// As above with distinct real and effective group ids.
void drop_privileges(unsigned uid, unsigned real_gid, unsigned effective_gid,
                     const std::vector<unsigned>& groups);
