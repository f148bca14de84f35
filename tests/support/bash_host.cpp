// Runs through the bash built-in: see bash_host.h.
#include "bash_host.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec_area.h"
#include "temp_dir.h"

const char trace_off_descriptor[] = "1021";

bool bash_loadable_traces() {
  static const bool traces = [] {
    const char* host = std::getenv("COND_TEST_HOST");
    const char* loadable = std::getenv("COND_TEST_LOADABLE");
    return (host != nullptr && std::strcmp(host, "trace") == 0) ||
           (loadable != nullptr && std::strcmp(loadable, "trace") == 0);
  }();
  return traces;
}

namespace {

const char bash_program[] = "/bin/bash";
constexpr size_t max_bash_variables = 4096;

// The script bash runs: "$0" is the shared object, "$@" the run's words.
// It writes "b" to the marker descriptor once it runs at all and "c" once
// the built-in is loaded, then closes the marker, so that the run sees
// exactly the descriptors the binary's run would.
std::string script_for(const std::string& name, int marker) {
  const std::string quoted = name == "[" ? "'['" : name;
  const std::string fd = std::to_string(marker);
  return "printf b >&" + fd + "; enable -f \"$0\" " + quoted + " || exit 126; printf c >&" + fd + "; exec " +
         fd + ">&-; " + quoted + " \"$@\"";
}

// A descriptor number the run does not use itself.
int marker_descriptor(const run_options& options) {
  auto taken = [&options](int fd) {
    for (auto [child_fd, parent_fd] : options.extra_fds)
      if (child_fd == fd) return true;
    return false;
  };
  int fd = 19;
  while (taken(fd)) ++fd;
  return fd;
}

std::string read_all(int fd) {
  std::string text;
  char buf[64];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

// Whether an exec of bash with these words and this environment goes past
// the kernel's limit (exec_area.h).
bool beyond_exec_limit(const std::string& script, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
  const std::vector<std::string> own = {"/bin/bash", "bash", "--noprofile", "--norc",
                                        "-p",        "-c",   script,        bash_builtin_path()};
  return exec_area(own) + exec_area(args) + exec_area(env) > exec_area_limit();
}

void mark_skipped(const std::string& why) { GTEST_SKIP() << "not run inside bash: " << why; }

// The run the built-in cannot express goes to the binary, so that the
// test's own checks still hold, and the test shows why it was skipped.
run_result run_by_binary(const std::string& why, const std::vector<std::string>& args,
                         const run_options& options) {
  mark_skipped(why);
  return run_cond_binary(args, options);
}

// The shared object the runs load: the built one where every user reaches
// it (it is readable by others and every directory above it searchable),
// else a copy in a directory of its own under /tmp, removed when the test
// program ends.
std::string reachable_builtin() {
#ifndef COND_BASH_BUILTIN
  std::fprintf(stderr, "COND_TEST_HOST=bash, but this build has no bash built-in\n");
  std::abort();
#else
#ifdef COND_TRACE_BUILTIN
  const std::string built = bash_loadable_traces() ? COND_TRACE_BUILTIN : COND_BASH_BUILTIN;
#else
  const std::string built = COND_BASH_BUILTIN;
#endif
  struct stat record;
  if (stat(built.c_str(), &record) == 0 && (record.st_mode & S_IROTH) &&
      every_user_can_enter(built.substr(0, built.rfind('/'))))
    return built;
  static const temp_dir dir("/tmp");
  return copy_for_any_user(built, dir);
#endif
}

}  // namespace

bool bash_hosts_run(const run_options& options) {
  static const bool by_bash = [] {
    const char* host = std::getenv("COND_TEST_HOST");
    return host != nullptr && (std::strcmp(host, "bash") == 0 || std::strcmp(host, "trace") == 0);
  }();
  return by_bash && options.program.empty();
}

std::string bash_builtin_path() {
  static const std::string path = reachable_builtin();
  return path;
}

run_result run_bash_script(const std::string& script, const std::vector<std::string>& args,
                           run_options options) {
  options.program = bash_program;
  options.argv0 = "bash";
  options.no_argv0 = false;
  const std::string traced =
      bash_loadable_traces() ? "COND_TRACE_FD=" + std::string(trace_off_descriptor) + "\n" + script : script;
  std::vector<std::string> words = {"--noprofile", "--norc", "-p", "-c", traced, bash_builtin_path()};
  words.insert(words.end(), args.begin(), args.end());
  return run_cond_binary(words, options);
}

run_result run_cond_in_bash(const std::vector<std::string>& args, const run_options& options) {
  if (options.no_argv0) return run_by_binary("a built-in always has its name as entry 0", args, options);
  if (options.argv0 != "cond" && options.argv0 != "[")
    return run_by_binary("entry 0 \"" + options.argv0.substr(0, 40) + "\" is no name of the built-in", args,
                         options);

  // bash imports its environment in time that grows with the square of the
  // number of variables: tens of thousands take it many seconds a start.
  if (options.env.size() > max_bash_variables)
    return run_by_binary(std::to_string(options.env.size()) + " variables take bash too long to import", args,
                         options);

  int marker[2];
  if (pipe2(marker, O_CLOEXEC) != 0) std::abort();
  run_options in_bash = options;
  int marker_fd = marker_descriptor(options);
  in_bash.extra_fds.emplace_back(marker_fd, marker[1]);
  const std::string script = script_for(options.argv0, marker_fd);
  run_result result = run_bash_script(script, args, in_bash);
  close(marker[1]);
  std::string reached = read_all(marker[0]);
  close(marker[0]);

  if (reached.empty()) {
    // bash never ran the script. Under a child step it may not start at
    // all (a data limit below its own needs) or the step failed; without
    // one, only a vector too long for bash's exec is a reason.
    std::string how =
        result.signal ? "signal " + std::to_string(result.signal) : "status " + std::to_string(result.status);
    if (result.status == 125 && !options.in_child && beyond_exec_limit(script, args, options.env))
      return run_by_binary("the vector does not fit bash's exec beside bash's own words", args, options);
    if (options.in_child)
      return run_by_binary(
          "bash did not start under the run's child step (" + how + "): " + result.err.substr(0, 200), args,
          options);
    ADD_FAILURE() << "bash did not start (" << how << "): " << result.err;
    return result;
  }
  if (reached != "bc") ADD_FAILURE() << "bash could not load " << bash_builtin_path() << ": " << result.err;
  return result;
}
