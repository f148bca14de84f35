// cond-trace's child in the test's own process (launcher_child.h), also
// under the sanitizers, where the launcher is not built: a program run to
// its end with what it writes into the relay's pipe carried on to the
// destination, and without a relay. The launcher's taking of signals is
// undone after each run, for the tests that follow.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_dir.h"
#include "trace/launcher_child.h"

extern char** environ;

namespace {

std::string contents(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char buffer[4096];
  for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  if (fd >= 0) close(fd);
  return text;
}

// run_child's wait status for sh -c with the script, the signal mask and
// SIGCHLD's disposition put back afterwards.
int run_shell(const std::string& script, int relay, int destination) {
  sigset_t mask;
  struct sigaction child_action = {};
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  sigaction(SIGCHLD, nullptr, &child_action);
  std::vector<std::string> words = {"sh", "-c", script};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int status = run_child("/bin/sh", argv.data(), environ, relay, destination);
  sigaction(SIGCHLD, &child_action, nullptr);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  return status;
}

TEST(LauncherChild, RelaysWhileTheScriptRuns) {
  temp_dir dir;
  int destination = open((dir / "records").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(destination, 0);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(dup2(ends[1], 9), 9);  // the script's end, open across the exec
  int status = run_shell("printf 'one record\\n' >&9; exit 3", ends[0], destination);
  close(9);
  close(ends[1]);
  close(ends[0]);
  close(destination);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(contents(dir / "records"), "one record\n");
}

TEST(LauncherChild, WaitsWithoutARelay) {
  int status = run_shell("exit 4", -1, -1);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 4);
}

}  // namespace
