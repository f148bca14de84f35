// cond-trace's end-to-end tests' prefix and runs (trace_prefix.h).
#include "trace_prefix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"

// Copies the launcher, loadable, start-up file and plain built-in into one directory under /tmp,
// then runs programs from that copy. Callers build a run's options with in_dir and hand them to
// traced or untraced, which change only their own copy, so one set of options serves both runs.
// The untraced run gets the plain built-in through BASH_ENV, which a non-interactive bash reads
// before its script.
trace_prefix::trace_prefix() : dir_("/tmp") {
  for (const char* sub : {"/bin", "/lib", "/lib/bash"}) mkdir((dir_.path() + sub).c_str(), 0755);
  install(COND_TRACE_LAUNCHER, "/bin/cond-trace");
  install(COND_TRACE_LOADABLE, "/lib/bash/cond-trace");
  install(COND_TRACE_STARTUP, "/lib/bash/cond-trace.bash");
  install(COND_BASH_BUILTIN_FILE, "/lib/bash/cond");
  // Quiet under -x: the group's trace goes where its standard error does.
  write_file(untraced_env(), "{ enable -f " + (dir_ / "lib/bash/cond") + " cond '[' test; } 2>/dev/null\n");
}

void trace_prefix::install(const std::string& from, const std::string& to) {
  const std::string target = dir_.path() + to;
  run_result r = run_program("/bin/cp", {from, target}, {});
  // A fatal assertion returns from install alone; the constructor goes on to the next file.
  ASSERT_EQ(r.status, 0) << r.err;
  chmod(target.c_str(), 0755);
}

const trace_prefix& prefix() {
  static const trace_prefix installed;
  return installed;
}

run_options in_dir(const std::string& dir, std::vector<std::string> env, const std::function<void()>& step) {
  run_options options;
  env.push_back("PATH=" + prefix().bin() + ":/usr/bin:/bin");
  options.env = env;
  // Captured by value, since the child step runs after in_dir has returned and its parameters are
  // gone.
  options.in_child = [dir, step] {
    if (chdir(dir.c_str()) != 0) fail_child_setup("chdir");
    if (step) step();
  };
  return options;
}

run_result traced(const std::vector<std::string>& words, const run_options& options) {
  run_options named = options;
  named.argv0 = "cond-trace";
  return run_program(prefix().launcher(), words, named);
}

run_result untraced(const std::vector<std::string>& words, const run_options& options) {
  run_options plain = options;
  plain.argv0 = "bash";
  plain.env.push_back("BASH_ENV=" + prefix().untraced_env());
  return run_program("/bin/bash", words, plain);
}

// closing(1, 0, 0, 0, 2) gives "cond-trace: 1 test traced: 0 false, 0 malformed, 0 surprising; 2
// records lost."; with lost at 0 the part from the semicolon is left out.
std::string closing(int tests, int false_tests, int malformed, int surprising, int lost) {
  std::string line = "cond-trace: " + std::to_string(tests) + (tests == 1 ? " test" : " tests") +
                     " traced: " + std::to_string(false_tests) + " false, " + std::to_string(malformed) +
                     " malformed, " + std::to_string(surprising) + " surprising";
  if (lost > 0) line += "; " + std::to_string(lost) + (lost == 1 ? " record lost" : " records lost");
  return line + ".\n";
}

std::string read_file(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(none)";
  char buffer[65536];
  // An empty file gives an empty string, not "(none)"; a read error ends the loop and keeps what
  // came before.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}
