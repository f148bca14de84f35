// The shell's own descriptors on a real terminal. While a redirection
// applies to a command, bash keeps a copy of each descriptor it replaced at
// 10 or above, close-on-exec, and an interactive bash keeps its terminal at
// 255: a program the shell starts has none of them, so "-t" finds no
// terminal there, and the built-in answers as that program does. A
// descriptor the script opened itself is a terminal for both.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "bash_host.h"
#include "descriptor_pairs.h"
#include "run.h"

namespace {

// The same questions to the built-in and to the program. "both" reports
// the two answers; "agree_above_2" reports every descriptor from 3 up
// where they differ, whatever the test process left open there.
// "$COND_PROGRAM" is the binary, run under the name "cond".
const std::string compare = R"(
program() { (exec -a cond "$COND_PROGRAM" "$@"); }
both() { cond "$@"; echo "cond $* $?" >&4; program "$@"; echo "program $* $?" >&4; }
agree_above_2() {
  local fd mine theirs
  for ((fd = 3; fd < 64; fd++)); do
    cond -t $fd; mine=$?; program -t $fd; theirs=$?
    ((mine == theirs)) || echo "-t $fd: cond $mine, program $theirs" >&4
  done
}
)";

class ShellDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tty.ok()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  }
  // The terminal as standard input; the scripts report on a copy of the
  // captured standard output at 4.
  run_options on_terminal() const {
    run_options options;
    options.stdin_fd = tty.slave;
    options.env = {"COND_PROGRAM=" + cond_binary(), "HISTFILE="};
    return options;
  }
  pseudo_terminal tty;
};

TEST_F(ShellDescriptors, CopiesKeptDuringARedirectionAreNoTerminal) {
  run_result r = run_bash_script(R"(enable -f "$0" cond || exit 9
exec 4>&1 1>&0 7<&0  # standard output is the terminal, and so is 7
)" + compare + R"(
both -t 1
agree_above_2 >/dev/null
both -t 7 >/dev/null)",
                                 {}, on_terminal());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "cond -t 1 0\nprogram -t 1 0\ncond -t 7 0\nprogram -t 7 0\n");
}

TEST_F(ShellDescriptors, InteractiveShellsTerminalIsNoTerminal) {
  run_options options = on_terminal();
  options.stderr_fd = tty.slave;
  // The terminal becomes the controlling terminal of a session of the
  // shell's own, so that it runs with job control, as at a prompt.
  options.in_child = [] {
    if (setsid() < 0 || ioctl(0, TIOCSCTTY, 0) != 0) fail_child_setup("TIOCSCTTY");
  };
  options.argv0 = "bash";
  run_result r = run_program("/bin/bash",
                             {"--noprofile", "--norc", "-i", "-c",
                              R"(enable -f "$0" cond || exit 9
exec 4>&1
)" + compare + R"(
cond -e /proc/self/fd/255; echo "the shell's 255: $?" >&4
both -t 0
both -t 255
agree_above_2)",
                              bash_builtin_path()},
                             options);
  ASSERT_EQ(r.child_error, "");
  EXPECT_EQ(r.status, 0);
  ASSERT_NE(r.out.find("the shell's 255: 0\n"), std::string::npos) << "bash -i keeps no descriptor 255 here";
  EXPECT_EQ(r.out,
            "the shell's 255: 0\n"
            "cond -t 0 0\nprogram -t 0 0\n"
            "cond -t 255 1\nprogram -t 255 1\n");
}

}  // namespace
