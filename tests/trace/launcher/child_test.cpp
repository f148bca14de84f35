// cond-trace's child in the test's own process (launcher/child.h), also
// under the sanitizers, where the launcher is not built: a program run to
// its end, by its exit and by a signal. The launcher's taking of signals is
// undone after each run, for the tests that follow.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "trace/launcher/child.h"
#include "word_list.h"

extern char** environ;

namespace {

// run_child's wait status for sh -c with the script, the signal mask and
// SIGCHLD's disposition put back afterwards.
int run_shell(const std::string& script) {
  sigset_t mask;
  struct sigaction child_action = {};
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  sigaction(SIGCHLD, nullptr, &child_action);
  word_list argv({"sh", "-c", script});
  int status = run_child("/bin/sh", argv.list(), environ);
  sigaction(SIGCHLD, &child_action, nullptr);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  return status;
}

TEST(LauncherChild, WaitsForTheScriptsEnd) {
  int status = run_shell("exit 4");
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 4);
  status = run_shell("kill -TERM $$");
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
