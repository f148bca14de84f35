// What cond-trace's end-to-end tests share: the launcher, the tracing
// loadable and its start-up file installed into a prefix of their own
// under /tmp (bin/ and lib/bash/, as cmake --install lays them out, and
// where an ordinary user reaches them), with the plain built-in for the
// untraced runs; runs through it in a directory; the closing line; and
// a file's bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run.h"
#include "temp_dir.h"

class trace_prefix {
 public:
  trace_prefix();
  std::string launcher() const { return dir_ / "bin/cond-trace"; }
  std::string bin() const { return dir_ / "bin"; }
  std::string startup() const { return dir_ / "lib/bash/cond-trace.bash"; }
  std::string untraced_env() const { return dir_ / "lib/bash/untraced.bash"; }

 private:
  void install(const std::string& from, const std::string& to);
  temp_dir dir_;
};

// The prefix, installed at its first use.
const trace_prefix& prefix();

// A run in dir, the prefix's bin/ first in PATH (for runs inside a run),
// with the environment's other variables and a step of its own.
run_options in_dir(const std::string& dir, std::vector<std::string> env = {},
                   const std::function<void()>& step = nullptr);

// The launcher with the words, under the name cond-trace.
run_result traced(const std::vector<std::string>& words, const run_options& options);

// The same script run by bash with the untraced built-in: bash's own
// words (its options, "--", the script or -c, and the arguments).
run_result untraced(const std::vector<std::string>& words, const run_options& options);

// The closing line of a run.
std::string closing(int tests, int false_tests, int malformed, int surprising, int lost = 0);

// The file's bytes, or "(none)" when it cannot be read.
std::string read_file(const std::string& path);
