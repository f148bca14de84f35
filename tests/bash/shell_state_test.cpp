// What a call of the built-in leaves of the shell: the shell goes on after
// every kind of diagnostic with status 1, its getopts position, OPTIND and
// OPTARG are as they were, so are its signal handling, traps, options and
// environment, and the built-in's output keeps its place among the shell's
// own, to a pipe, a file and a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bash_host.h"
#include "descriptor_pairs.h"
#include "expect_run.h"
#include "run.h"
#include "temp_dir.h"

namespace {

// One word for a bash script, quoted so that bash passes it unchanged.
std::string quoted(const std::string& word) {
  std::string text = "'";
  for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

std::string call(const std::string& name, const std::vector<std::string>& words) {
  std::string text = quoted(name);
  for (const auto& w : words) text += " " + quoted(w);
  return text;
}

// Every kind of diagnostic, each followed by the next command of the script.
TEST(ShellState, GoesOnAfterEveryDiagnostic) {
  struct diagnostic_case {
    std::string name;
    std::vector<std::string> words;
    std::string redirection;
    std::string err;
  };
  const std::vector<diagnostic_case> cases = {
      {"cond", {"x", "y"}, "", "cond: argument expected\n"},
      {"cond", {"-q", "x"}, "", "cond: -q: unary operator expected\n"},
      {"cond", {"x", "y", "z"}, "", "cond: y: binary operator expected\n"},
      {"cond", {"(", "x", "-a", "y", "z"}, "", "cond: ')' expected, found z\n"},
      {"cond", {"x", "=", "y", "z"}, "", "cond: too many arguments\n"},
      {"cond", {"1", "-eq", "a"}, "", "cond: integer expression expected after -eq\n"},
      {"[", {"x", "y"}, "", "[: missing `]'\n"},
      {"[", {"(", "x", "-a", "y", "]"}, "", "[: ')' expected, found ]\n"},
      {"cond", {"--version"}, " >/dev/full", "cond: write error\n"},
      {"cond", {"--help"}, " >&-", "cond: write error\n"},
      {"[", {"--help", "]"}, " >/dev/full", "[: write error\n"},
  };
  std::string script = "enable -f \"$0\" cond '[' || exit 9\ntrap 'echo exit trap' EXIT\n";
  std::string out, err;
  for (const auto& c : cases) {
    script += call(c.name, c.words) + c.redirection + "; echo \"$?\"\n";
    out += "1\n";
    err += c.err;
  }
  // A diagnostic deep inside a nesting, with the nesting's storage taken.
  script +=
      "deep=(); for ((i = 0; i < 10000; i++)); do deep+=('('); done; cond \"${deep[@]}\" -q x; echo \"$?\"\n";
  out += "1\n";
  err += "cond: -q: unary operator expected\n";
  // The next call starts afresh, and the shell is still the same process.
  script += "cond x; echo \"$?\"; [ x ]; echo \"$?\"; echo \"same process $(($$ == BASHPID))\"\n";
  out += "0\n0\nsame process 1\nexit trap\n";

  run_result r = run_bash_script(script);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

// getopts walks the same options with calls of the built-in between its
// steps as with the null command there: the position inside a cluster of
// options, OPTIND and OPTARG are the shell's alone.
TEST(ShellState, GetoptsPositionAndVariablesAreKept) {
  const std::string walk = R"(
report() { echo "$1 opt=$opt OPTIND=$OPTIND OPTARG=${OPTARG-unset}"; }
set -- -ab -c value -de -f rest
while getopts abc:def opt; do calls; report step; done
calls; report end
OPTIND=3 OPTARG=kept; calls; report set
inner() { local OPTIND=1 opt; while getopts xy: opt; do calls; echo "inner $opt ${OPTARG-}"; done; }
inner -x -y arg; calls; report after-function
)";
  const std::string with_cond = R"(enable -f "$0" cond '[' || exit 9
calls() { cond x y 2>/dev/null; cond --help >/dev/null; cond -n "$OPTARG" -a ! -t 0; [ x ]; [ -c ] 2>/dev/null; cond --v; }
)";
  // The same steps with nothing between them but what "cond --v" prints.
  const std::string with_null = "calls() { : x y; printf %s " + quoted(version_line) + "; }\n";
  run_result by_cond = run_bash_script(with_cond + walk);
  run_result by_null = run_bash_script(with_null + walk);
  EXPECT_EQ(by_cond.status, 0);
  EXPECT_EQ(by_cond.err, "");
  ASSERT_EQ(by_null.status, 0) << by_null.err;
  EXPECT_EQ(by_cond.out, by_null.out);
  EXPECT_NE(by_cond.out.find("step opt=c OPTIND=4 OPTARG=value\n"), std::string::npos) << by_cond.out;
  EXPECT_NE(by_cond.out.find("set opt=? OPTIND=3 OPTARG=kept\n"), std::string::npos) << by_cond.out;
}

// The signal masks and dispositions of the shell (as the kernel reports
// them), its traps, options and exported variables, before and after a
// series of calls that answer, report, print and fail to print.
TEST(ShellState, SignalsTrapsOptionsAndEnvironmentAreKept) {
  const std::string script = R"(enable -f "$0" cond '[' || exit 9
trap 'echo interrupted' INT; trap '' QUIT; trap 'echo hang-up' HUP
export GREETING=hello
set -u
snapshot() {
  while read -r key value; do
    case $key in SigBlk:|SigIgn:|SigCgt:) echo "$key $value" ;; esac
  done < /proc/$$/status
  trap -p; export -p; set -o; shopt; declare -p OPTIND; umask
}
trap -p >/dev/null  # bash sets up its own handlers at the first listing
snapshot; echo ---
cond x; cond x y 2>/dev/null; cond --version >/dev/null; cond --help >&- 2>/dev/null
[ -d / ]; [ x 2>/dev/null; cond -r / -a -x /nonexistent -o 1 -lt 2
POSIXLY_CORRECT=1 cond --version >/dev/null
deep=(); for ((i = 0; i < 1000; i++)); do deep+=('('); done; cond "${deep[@]}" x 2>/dev/null
snapshot
)";
  run_result r = run_bash_script(script);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  size_t split = r.out.find("---\n");
  ASSERT_NE(split, std::string::npos);
  const std::string before = r.out.substr(0, split);
  EXPECT_EQ(r.out.substr(split + 4), before);
  EXPECT_NE(before.find("SigCgt:"), std::string::npos) << "no signal state read";
  EXPECT_NE(before.find("GREETING=\"hello\""), std::string::npos);
}

// Output into a pipe that nobody reads any more: the program would die of
// SIGPIPE, and so would the shell if the built-in let the signal through.
// The call fails as the program does under an ignored SIGPIPE instead, and
// the shell goes on; its own handling of SIGPIPE is as before.
TEST(ShellState, BrokenPipeDoesNotEndTheShell) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);  // no reader: every write fails with EPIPE
  const std::string calls = R"(
cond_call --version >&3; echo "$?"; cond_call --help >&3; echo "$?"
cond_call x y 2>&3; echo "$?"; bracket_call x 2>&3; echo "$?"; bracket_call --v ] >&3; echo "$?")";
  run_options options;
  options.extra_fds = {{3, ends[1]}};
  options.env = {"COND_PROGRAM=" + cond_binary()};
  run_result builtin = run_bash_script(R"(enable -f "$0" cond '[' || exit 9
cond_call() { cond "$@"; }; bracket_call() { [ "$@"; })" +
                                           calls + "\ntrap -p PIPE; echo alive",
                                       {}, options);
  // The program from the same calls, with SIGPIPE ignored as it inherits
  // it from the shell.
  run_result program = run_bash_script(R"(trap '' PIPE
cond_call() { (exec -a cond "$COND_PROGRAM" "$@"); }; bracket_call() { (exec -a '[' "$COND_PROGRAM" "$@"); })" +
                                           calls,
                                       {}, options);
  close(ends[1]);
  EXPECT_EQ(builtin.signal, 0);
  EXPECT_EQ(builtin.status, 0);
  EXPECT_EQ(builtin.out, "1\n1\n1\n1\n1\nalive\n");
  EXPECT_EQ(builtin.err, "cond: write error\ncond: write error\n[: write error\n");
  EXPECT_EQ(program.out + "alive\n", builtin.out);
  EXPECT_EQ(program.err, builtin.err);
}

// A SIGPIPE that the shell has blocked and that waits for it is the
// shell's own: the built-in's writes, which take back a SIGPIPE of their
// own, leave that one pending. The kernel's pending set of the process is
// read before and after calls that write (output, a diagnostic, and output
// into a pipe nobody reads).
TEST(ShellState, PendingSigpipeOfTheShellIsKept) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  run_options options;
  options.extra_fds = {{3, ends[1]}};
  options.in_child = [] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    if (sigprocmask(SIG_BLOCK, &pipe_signal, nullptr) != 0) fail_child_setup("sigprocmask");
  };
  run_result r = run_bash_script(R"(enable -f "$0" cond '[' || exit 9
pending() { while read -r key value; do case $key in ShdPnd:) echo "$value" ;; esac; done < /proc/$$/status; }
pending; kill -PIPE $$; pending
cond --version >/dev/null; pending
cond x y 2>/dev/null; pending
cond --help >&3; echo "$?"; pending)",
                                 {}, options);
  close(ends[1]);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "cond: write error\n");
  const std::string none = "0000000000000000\n", pipe_pending = "0000000000001000\n";
  EXPECT_EQ(r.out, none + pipe_pending + pipe_pending + pipe_pending + "1\n" + pipe_pending);
}

// The script of the output-order cases: the shell's own lines, the
// built-in's version line and a diagnostic, standard error joined to
// standard output.
const std::string ordered_script = R"(enable -f "$0" cond '[' || exit 9
exec 2>&1
echo a; cond --version; printf b; cond --version; echo c
cond x y; echo d; [ --version ]; printf e; cond -t 1; echo " $?")";

std::string ordered_output(const std::string& tty_answer) {
  return "a\n" + version_line + "b" + version_line + "c\ncond: argument expected\nd\n" + version_line + "e " +
         tty_answer + "\n";
}

TEST(OutputOrder, ToAPipe) {
  run_result r = run_bash_script(ordered_script);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ordered_output("1"));
}

TEST(OutputOrder, ToAFile) {
  temp_dir dir;
  const std::string path = dir / "out";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  run_options options;
  options.stdout_fd = fd;
  options.stderr_fd = fd;
  run_result r = run_bash_script(ordered_script, {}, options);
  EXPECT_EQ(r.status, 0);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(fd);
  EXPECT_EQ(text, ordered_output("1"));
}

TEST(OutputOrder, ToATerminal) {
  pseudo_terminal tty;
  if (!tty.unlocked) GTEST_SKIP() << "no pseudo-terminal";
  ASSERT_GE(tty.slave, 0);
  run_options options;
  options.stdout_fd = tty.slave;
  options.stderr_fd = tty.slave;
  run_result r = run_bash_script(ordered_script, {}, options);
  EXPECT_EQ(r.status, 0);
  std::string text = tty.read_to_end();
  // The terminal turns each line end into a carriage return and a line feed.
  std::string expected;
  for (char c : ordered_output("0")) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(text, expected);
}

}  // namespace
