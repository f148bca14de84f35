// cond-trace: real bash scripts run through the launcher, with the tracing
// loadable and its start-up file installed beside it in a prefix of its
// own (trace_prefix.h). The trace records are compared byte for byte, the
// place of each included; the script's own output and status against the
// same script run by bash with the untraced built-in (loaded through
// BASH_ENV, where -x does not show it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "binary.h"
#include "descriptor_pairs.h"
#include "fixtures.h"
#include "proc_state.h"
#include "run.h"
#include "temp_dir.h"
#include "trace_prefix.h"

namespace {

// A child step: the descriptor limits, soft and hard.
std::function<void()> descriptor_limit(rlim_t soft, rlim_t hard) {
  return [soft, hard] {
    const struct rlimit limit = {soft, hard};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) fail_child_setup("setrlimit");
  };
}

// The scripts of the walk: branches, a function, a sourced file and its
// function, a subshell, a loop, a child bash script, a combination, a
// negation and a word the language does not have.
class TraceWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "main.sh",
               "x=\n"
               "[ -n $x ] && echo \"x is set\"\n"
               "[ ! \"$x\" ] && echo \"x is empty\"\n"
               "f() {\n"
               "  [ 010 -eq 8 ] || echo \"010 is not 8\"\n"
               "}\n"
               "f\n"
               ". ./lib.sh\n"
               "( [ sub = shell ] ) || echo \"subshell\"\n"
               "for i in 1 2; do [ $i -eq 2 ] && echo \"two\"; done\n"
               "bash child.sh one\n"
               "a=b; b=missing\n"
               "[ \"$a\" = x -o -f \"$b\" ] || echo \"neither\"\n"
               "[ x == x ] 2>/dev/null; echo \"== gives $?\"\n"
               "echo \"args: $0 $*\"; read -r line; echo \"read: $line\"\n"
               "check .\n"
               "exit 3\n");
    write_file(dir / "lib.sh",
               "[ -s data ] && echo \"data is not empty\"\n"
               "check() {\n"
               "  [ -n \"$1\" ] && echo \"check got $1\"\n"
               "}\n");
    write_file(dir / "child.sh", "[ \"$1\" = one ] && echo \"child got one\"\n");
    write_file(dir / "data", "abc");
    write_file(dir / "input", "a line\n");
    input = open((dir / "input").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
  }
  void TearDown() override { close(input); }

  // The record of lib.sh's file check, with this process's ids.
  static std::string data_record() {
    return "./lib.sh:1: [ -s data ] -> true, status 0\n"
           "  [1] -s data: true, its size is greater than zero.\n"
           "    data: found: regular file, mode 0644 (rw-r--r--), owner uid " +
           std::to_string(geteuid()) + ", group gid " + std::to_string(getegid()) + ", size 3 bytes.\n";
  }

  temp_dir dir;
  int input = -1;
};

const char walk_out[] =
    "x is set\nx is empty\n010 is not 8\ndata is not empty\nsubshell\ntwo\nchild got one\nneither\n"
    "== gives 1\nargs: main.sh A 'B C'\nread: a line\ncheck got .\n";

TEST_F(TraceWalk, RecordsEveryTestWithItsPlace) {
  run_options options = in_dir(dir.path());
  options.stdin_fd = input;
  run_result r = traced({"main.sh", "A", "'B C'"}, options);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, walk_out);
  EXPECT_EQ(
      r.err,
      "main.sh:2: [ -n ] -> true, status 0\n"
      "  [1] -n: true, a word that is not empty.\n"
      "    The word -n is a primary of one word here, not the unary test -n.\n"
      "main.sh:3: [ ! '' ] -> true, status 0\n"
      "  [1] \"\": false, the empty word.\n"
      "  The negation ! turns [1] from false into true.\n"
      "main.sh:5 (in f, from main.sh:7): [ 010 -eq 8 ] -> false, status 1\n"
      "  [1] 010 -eq 8: false, 10 is not equal to 8.\n"
      "    Left: 10, from the word 010, read as decimal (not octal): its leading zero dropped.\n" +
          data_record() +
          "main.sh:9: [ sub = shell ] -> false, status 1\n"
          "  [1] sub = shell: false, the strings differ first at byte 2: u and h.\n"
          "main.sh:10: [ 1 -eq 2 ] -> false, status 1\n"
          "  [1] 1 -eq 2: false, 1 is not equal to 2.\n"
          "main.sh:10: [ 2 -eq 2 ] -> true, status 0\n"
          "  [1] 2 -eq 2: true, 2 is equal to 2.\n"
          "child.sh:1: [ one = one ] -> true, status 0\n"
          "  [1] one = one: true, the strings are equal.\n"
          "main.sh:13: [ b = x -o -f missing ] -> false, status 1\n"
          "  [1] b = x: false, the strings differ first at byte 1: b and x.\n"
          "  [2] -f missing: false, the file cannot be looked up.\n"
          "    missing: not found: no such file.\n"
          "  Decided by: [1], [2]\n"
          "main.sh:14: [ x == x ] -> malformed, status 1\n"
          "  Malformed: [: ==: binary operator expected\n"
          "    [ x == x ]\n"
          "        ^\n"
          "    Expected there: a binary operator (=, !=, -eq, -ne, -lt, -le, -gt, -ge, -nt, -ot, -ef) with "
          "its right operand behind it.\n"
          "    Hint: strings are compared with =, not ==: write = here.\n"
          "./lib.sh:3 (in check, from main.sh:16): [ -n . ] -> true, status 0\n"
          "  [1] -n .: true, the string is not empty.\n" +
          closing(11, 4, 1, 1));
}

// The script's own output, status and standard input are those it has
// with the untraced built-in; -o FILE takes the whole trace, the child
// bash script's records too, in a file made with mode 0600 or appended to.
TEST_F(TraceWalk, ScriptRunsAsWithTheBuiltIn) {
  run_options reference = in_dir(dir.path());
  reference.stdin_fd = input;
  run_result plain = untraced({"main.sh", "A", "'B C'"}, reference);
  ASSERT_EQ(plain.out, walk_out) << plain.err;

  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "FILE exists" : "FILE is made");
    if (exists) write_file(dir / "trace", "before\n", 0640);
    lseek(input, 0, SEEK_SET);
    run_options options = in_dir(dir.path());
    options.stdin_fd = input;
    run_result r = traced({"-o", "trace", "main.sh", "A", "'B C'"}, options);
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err);
    struct stat record;
    ASSERT_EQ(stat((dir / "trace").c_str(), &record), 0);
    EXPECT_EQ(record.st_mode & 07777, exists ? 0640u : 0600u);
    std::string text = read_file(dir / "trace");
    EXPECT_EQ(text.rfind(exists ? "before\nmain.sh:2: [ -n ]" : "main.sh:2: [ -n ]", 0), 0u) << text;
    EXPECT_NE(text.find(data_record()), std::string::npos) << text;
    EXPECT_NE(text.find("child.sh:1: [ one = one ] -> true, status 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - closing(11, 4, 1, 1).size()), closing(11, 4, 1, 1));
  }
}

// A set of short runs: -c with its name and arguments, the name "test",
// COND_TRACE_FD to an open and a closed descriptor and turned off, the
// user's own BASH_ENV (read after the loading: its tests are traced),
// words another evaluator has, failing writes (a full device, a pipe whose
// reader is gone, which must not end the shell), and set -e and death by
// a signal, which the trace leaves alone. Each ends with the closing line.
struct short_case {
  std::string name;
  std::vector<std::string> words;  // behind the launcher
  std::vector<std::string> env;
  int status;
  int signal;
  std::string out;
  std::string err;
};

TEST(Trace, ShortRuns) {
  temp_dir dir;
  // The user's BASH_ENV, expanded as bash expands it; read once, by the
  // traced shell only.
  const std::string env_text = "echo \"env read for $0\"; from_env=yes\n[ -e env.bash ]\n";
  write_file(dir / "env.bash", env_text);
  const std::vector<short_case> cases = {
      {"-c with NAME and ARGs",
       {"-c", "[ \"$1\" -gt 1 ]; echo \"$0 $? $#\"", "name", "5", "6"},
       {},
       0,
       0,
       "name 0 2\n",
       "name:1: [ 5 -gt 1 ] -> true, status 0\n"
       "  [1] 5 -gt 1: true, 5 is greater than 1.\n" +
           closing(1, 0, 0, 0)},
      {"test is the plain form",
       {"-c", "test x ]"},
       {},
       1,
       0,
       "",
       "test: argument expected\n"
       "bash:1: test x ] -> malformed, status 1\n"
       "  Malformed: test: argument expected\n"
       "    x ]\n"
       "    ^\n"
       "    Expected there: \"!\" or a unary operator as the first of two words.\n" +
           closing(1, 0, 1, 0)},
      {"words quoted for the shell",
       {"-c", "cond '' = \"a b\" -o $'\\t' = \"it's\""},
       {},
       1,
       0,
       "",
       "bash:1: cond '' = 'a b' -o $'\\t' = 'it'\\''s' -> false, status 1\n"
       "  [1] \"\" = \"a b\": false, the strings differ: the left one is empty.\n"
       "  [2] \"\\t\" = \"it's\": false, the strings differ first at byte 1: \"\\t\" and i.\n"
       "  Decided by: [1], [2]\n" +
           closing(1, 1, 0, 0)},
      {"COND_TRACE_FD open",
       {"-c", "exec 5>&1; COND_TRACE_FD=5; [ x ] 2>/dev/null"},
       {},
       0,
       0,
       "bash:1: [ x ] -> true, status 0\n  [1] x: true, a word that is not empty.\n",
       closing(1, 0, 0, 0)},
      {"COND_TRACE_FD closed, then off",
       {"-c", "COND_TRACE_FD=7; [ x = y ]; echo $?; COND_TRACE_FD=; [ x ]; echo $?"},
       {},
       0,
       0,
       "1\n0\n",
       closing(2, 1, 0, 0, 1)},
      {"the user's BASH_ENV",
       {"-c", "echo \"$from_env\"", "name"},
       {"ENV_DIR=" + dir.path(), "BASH_ENV=$ENV_DIR/env.bash"},
       0,
       0,
       "env read for name\nyes\n",
       dir / "env.bash" +
           ":2: [ -e env.bash ] -> true, status 0\n"
           "  [1] -e env.bash: true, the file exists.\n"
           "    env.bash: found: regular file, mode 0644 (rw-r--r--), owner uid " +
           std::to_string(geteuid()) + ", group gid " + std::to_string(getegid()) + ", size " +
           std::to_string(env_text.size()) + " bytes.\n" + closing(1, 0, 0, 0)},
      {"a BASH_ENV that names no file",
       {"-c", "echo ran"},
       {"BASH_ENV=/nonexistent/env"},
       0,
       0,
       "ran\n",
       closing(0, 0, 0, 0)},
      {"-v: a word of another evaluator",
       {"-c", "[ -v x ]"},
       {},
       1,
       0,
       "",
       "[: -v: unary operator expected\n"
       "bash:1: [ -v x ] -> malformed, status 1\n"
       "  Malformed: [: -v: unary operator expected\n"
       "    [ -v x ]\n"
       "      ^\n"
       "    Expected there: a unary operator: \"-\" and one of the letters abcdefgkLhprsStuwxOGnz.\n" +
           closing(1, 0, 1, 0)},
      {"the script's own descriptors",
       {"-c", "exec 10>/dev/null {own}>/dev/null; [ x ] 2>/dev/null"},
       {},
       0,
       0,
       "",
       "bash:1: [ x ] -> true, status 0\n  [1] x: true, a word that is not empty.\n" + closing(1, 0, 0, 0)},
      {"a failing write",
       {"-c", "exec 6>/dev/full; COND_TRACE_FD=6; [ x ]; echo $?"},
       {},
       0,
       0,
       "0\n",
       closing(1, 0, 0, 0, 1)},
      {"a pipe nobody reads",
       {"-c", "exec 6> >(exec true); wait $!; COND_TRACE_FD=6; [ x ]; echo $?"},
       {},
       0,
       0,
       "0\n",
       closing(1, 0, 0, 0, 1)},
      {"set -e",
       {"-c", "set -e; [ a = b ]; echo not reached"},
       {},
       1,
       0,
       "",
       "bash:1: [ a = b ] -> false, status 1\n"
       "  [1] a = b: false, the strings differ first at byte 1: a and b.\n" +
           closing(1, 1, 0, 0)},
      {"brief: only what the words and the verdict do not show",
       {"-c",
        "[ -l ab -lt +3 ]; [ -n '' ]; [ env.bash -nt nothere ]; [ env.bash -ef env.bash ]; "
        "[ env.bash -ot env.bash ]"},
       {},
       1,
       0,
       "",
       "bash:1: [ -l ab -lt +3 ] -> true, status 0\n"
       "  [1] -l ab -lt +3: true, 2 is less than 3.\n"
       "    Left: 2, the length of ab.\n"
       "    Right: 3, from the word +3: the sign + dropped.\n"
       "bash:1: [ -n '' ] -> false, status 1\n"
       "  [1] -n \"\": false, the string is empty.\n"
       "bash:1: [ env.bash -nt nothere ] -> false, status 1\n"
       "  [1] env.bash -nt nothere: false, a file cannot be looked up, and then the comparison is false.\n"
       "    nothere: not found: no such file.\n"
       "bash:1: [ env.bash -ef env.bash ] -> true, status 0\n"
       "  [1] env.bash -ef env.bash: true, the same file: the same device and inode.\n"
       "bash:1: [ env.bash -ot env.bash ] -> false, status 1\n"
       "  [1] env.bash -ot env.bash: false, the modification times are equal, to the nanosecond.\n" +
           closing(5, 3, 0, 0)},
      {"a $0 that begins with a blank, and one with a line end, quoted where the record starts",
       {"-c", "[ x ]; bash -c '[ y ]' $'a\\nb'", " name"},
       {},
       0,
       0,
       "",
       "' name':1: [ x ] -> true, status 0\n  [1] x: true, a word that is not empty.\n"
       "$'a\\nb':1: [ y ] -> true, status 0\n  [1] y: true, a word that is not empty.\n" +
           closing(2, 0, 0, 0)},
      {"death by a signal, after the closing line",
       {"-c", "COND_TRACE_FD=; [ x ] && kill -TERM $$"},
       {},
       -1,
       SIGTERM,
       "",
       closing(1, 0, 0, 0)},
  };
  for (const short_case& c : cases) {
    SCOPED_TRACE(c.name);
    run_result r = traced(c.words, in_dir(dir.path(), c.env));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// An access check that fails for an ordinary user shows the ids and the
// bits that decided it.
TEST(Trace, FileCheckAsAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of root's checked by an ordinary user needs root";
  temp_dir dir;
  write_file(dir / "secret", "s", 0600);
  write_file(dir / "check.sh", "[ -r secret ] || echo \"cannot read\"\n");
  run_options options = in_dir(dir.path());
  options.ids = run_ids{65534, 65534, 65534, 65534, {}};
  run_result r = traced({"check.sh"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "cannot read\n");
  EXPECT_EQ(r.err,
            "check.sh:1: [ -r secret ] -> false, status 1\n"
            "  [1] -r secret: false, read permission is denied.\n"
            "    Effective uid 65534 is not the owner (uid 0); the file's group gid 0 is neither the real "
            "gid 65534 nor the effective gid 65534, and the process has no supplementary group: the others' "
            "bits decide: ---, so read is denied.\n" +
                closing(1, 1, 0, 0));
}

// The launcher's own words: help and version as cond's, usage errors, a
// FILE that cannot be appended to (the empty name among them), and no
// script where bash would read one from a terminal.
TEST(Trace, LauncherOptions) {
  temp_dir dir;
  run_result version = traced({"--vers"}, in_dir(dir.path()));
  EXPECT_EQ(version.status, 0);
  run_result cond_version = run_cond({"--version"});
  EXPECT_EQ(version.out, "cond-trace" + cond_version.out.substr(cond_version.out.find(" - ")));
  run_result help = traced({"--he"}, in_dir(dir.path()));
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: cond-trace [OPTION...] SCRIPT [ARG...]\n", 0), 0u) << help.out;
  run_options full = in_dir(dir.path());
  full.stdout_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  run_result failed = traced({"--version"}, full);
  close(full.stdout_fd);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "cond-trace: write error\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
      {{"-o"}, "cond-trace: option requires an argument -- 'o'\n"},
      {{"-c"}, "cond-trace: option requires an argument -- 'c'\n"},
      {{"-q", "s.sh"}, "cond-trace: invalid option -- 'q'\n"},
      {{"-p", "s.sh"}, "cond-trace: a privileged bash (-p) reads no BASH_ENV: its tests cannot be traced\n"},
      {{"--only=true", "s.sh"},
       "cond-trace: option '--only' takes false, malformed and surprising, not 'true'\n"},
      {{"--versions"}, "cond-trace: unrecognized option '--versions'\n"},
  };
  for (const auto& [words, message] : errors) {
    run_result r = traced(words, in_dir(dir.path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, message + "Try 'cond-trace --help' for more information.\n");
  }
  const std::vector<std::pair<std::string, std::string>> unwritable = {
      {dir / "none/trace", dir / "none/trace"},
      {"", "''"},
  };
  for (const auto& [file, shown] : unwritable) {
    run_result r = traced({"-o", file, "-c", "echo ran"}, in_dir(dir.path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cond-trace: cannot append to " + shown + ": No such file or directory\n");
  }
  run_result under = traced({"--under=nowhere", "-c", ":"}, in_dir(dir.path()));
  EXPECT_EQ(under.status, 2);
  EXPECT_EQ(under.err, "cond-trace: --under: nowhere: No such file or directory\n");

  pseudo_terminal terminal;
  ASSERT_TRUE(terminal.ok());
  run_options on_terminal = in_dir(dir.path());
  on_terminal.stdin_fd = terminal.slave;
  on_terminal.stderr_fd = terminal.slave;
  run_result no_script = traced({}, on_terminal);
  EXPECT_EQ(no_script.status, 2);
  std::string text = terminal.read_to_end();
  EXPECT_EQ(text.substr(0, text.find('\r')), "cond-trace: no script to run (standard input is a terminal)");
}

// A traced script that runs cond-trace, a BASH_ENV that names the
// launcher, the start-up file here or of another installation, and the
// launcher reached through links: each run is traced once, with its own
// closing line, and the user's own BASH_ENV is read once by every bash.
TEST(TraceFaults, NestedRunsAndLinks) {
  temp_dir dir;
  write_file(dir / "env.bash", "echo \"env read by $0\"\n");
  write_file(dir / "other.bash", read_file(prefix().startup()));
  mkdir((dir / "links").c_str(), 0755);
  ASSERT_EQ(symlink(prefix().launcher().c_str(), (dir / "links/ct").c_str()), 0);
  ASSERT_EQ(symlink("ct", (dir / "links/relative").c_str()), 0);
  const std::string a_record =
      "bash:1: [ a = a ] -> true, status 0\n  [1] a = a: true, the strings are equal.\n";
  const std::string b_record =
      "bash:1: [ b = b ] -> true, status 0\n  [1] b = b: true, the strings are equal.\n";
  struct nested_case {
    std::string name;
    std::string program;
    std::vector<std::string> words;
    std::vector<std::string> env;
    std::string out;
    std::string err;
  };
  const std::vector<nested_case> cases = {
      {"a traced script runs cond-trace",
       prefix().launcher(),
       {"-c", "cond-trace -c '[ a = a ]; echo inner'; [ b = b ]"},
       {},
       "inner\n",
       a_record + closing(1, 0, 0, 0) + b_record + closing(1, 0, 0, 0)},
      {"the user's BASH_ENV read once in each bash",
       prefix().launcher(),
       {"-c", "cond-trace -c 'echo inner; [ a = a ]' innername", "outername"},
       {"BASH_ENV=" + (dir / "env.bash")},
       "env read by outername\nenv read by innername\ninner\n",
       "innername:1: [ a = a ] -> true, status 0\n  [1] a = a: true, the strings are equal.\n" +
           closing(1, 0, 0, 0) + closing(0, 0, 0, 0)},
      {"BASH_ENV names the launcher",
       prefix().launcher(),
       {"-c", "[ a = a ]; echo hi"},
       {"BASH_ENV=" + prefix().launcher()},
       "hi\n",
       a_record + closing(1, 0, 0, 0)},
      {"BASH_ENV names the start-up file",
       prefix().launcher(),
       {"-c", "[ a = a ]; echo hi"},
       {"BASH_ENV=" + prefix().startup()},
       "hi\n",
       a_record + closing(1, 0, 0, 0)},
      {"BASH_ENV names the start-up file through a variable, which only bash expands",
       prefix().launcher(),
       {"-c", "[ a = a ]; echo hi"},
       {"STARTUP=" + prefix().startup(), "BASH_ENV=$STARTUP"},
       "hi\n",
       a_record + closing(1, 0, 0, 0)},
      {"BASH_ENV names another installation's start-up file",
       prefix().launcher(),
       {"-c", "[ a = a ]; echo hi"},
       {"BASH_ENV=" + (dir / "other.bash")},
       "hi\n",
       a_record + closing(1, 0, 0, 0)},
      {"through a link", dir / "links/ct", {"-c", "[ a = a ]"}, {}, "", a_record + closing(1, 0, 0, 0)},
      {"through a relative link",
       dir / "links/relative",
       {"-c", "[ a = a ]"},
       {},
       "",
       a_record + closing(1, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_options options = in_dir(dir.path(), c.env);
    options.argv0 = "cond-trace";
    run_result r = run_program(c.program, c.words, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A script that opens every descriptor from 3 to 255 writes to each and
// finds in each only what it finds there without the trace (bash's own
// copy of the script at 255 is its to move); the descriptor it gets from
// {name} and a number it never opened are what they are without the trace. Both with
// room above the soft descriptor limit (the trace keeps one there) and
// without (it opens one for each record), the trace into FILE and into
// standard error.
TEST(TraceFaults, ScriptDescriptorsFrom3To255) {
  temp_dir dir;
  write_file(dir / "fds.sh",
             "for fd in $(seq 3 255); do eval \"exec $fd>f$fd\"; done\n"
             "[ -n x ] && echo data\n"
             "for fd in $(seq 3 255); do echo \"data $fd\" >&$fd; done\n"
             "[ -d . ] && echo directory\n"
             "exec {spare}>spare; echo \"spare $spare\"\n"
             "{ echo lost >&300; } 2>/dev/null || echo \"300 is not open\"\n");
  const std::string records =
      "fds.sh:2: [ -n x ] -> true, status 0\n  [1] -n x: true, the string is not empty.\n";
  run_result plain = untraced({"fds.sh"}, in_dir(dir.path(), {}, descriptor_limit(1024, 1024)));
  ASSERT_EQ(plain.out.rfind("data\ndirectory\nspare ", 0), 0u) << plain.err;
  ASSERT_NE(plain.out.find("\n300 is not open\n"), std::string::npos) << plain.out;
  std::vector<std::string> written;  // bash's own script descriptor is among them
  for (int fd = 3; fd <= 255; ++fd) written.push_back(read_file(dir / ("f" + std::to_string(fd))));
  ASSERT_EQ(written[0], "data 3\n");
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<rlim_t> hard_limits = {1024};
  if (limit.rlim_max > 1024) hard_limits.push_back(limit.rlim_max < 4096 ? limit.rlim_max : 4096);
  for (rlim_t hard : hard_limits) {
    for (bool to_file : {true, false}) {
      SCOPED_TRACE(std::string(hard > 1024 ? "room above the soft limit" : "no room above it") +
                   (to_file ? ", -o FILE" : ", standard error"));
      unlink((dir / "trace").c_str());
      std::vector<std::string> words = {"fds.sh"};
      if (to_file) words.insert(words.begin(), {"-o", "trace"});
      run_result r = traced(words, in_dir(dir.path(), {}, descriptor_limit(1024, hard)));
      EXPECT_EQ(r.status, plain.status);
      EXPECT_EQ(r.out, plain.out);
      std::string trace = to_file ? read_file(dir / "trace") : r.err;
      EXPECT_EQ(trace.rfind(records, 0), 0u) << trace;
      EXPECT_NE(trace.find("fds.sh:4: [ -d . ] -> true, status 0\n"), std::string::npos) << trace;
      EXPECT_EQ(trace.substr(trace.size() - closing(2, 0, 0, 0).size()), closing(2, 0, 0, 0));
      for (int fd = 3; fd <= 255; ++fd)
        EXPECT_EQ(read_file(dir / ("f" + std::to_string(fd))), written[static_cast<size_t>(fd - 3)]) << fd;
    }
    // No record leaves a descriptor behind, where the script would find it.
    const std::string after =
        "[ x ]; [ y ]; for fd in 3 4 5 6 7 8 9; do { : >&$fd; } 2>/dev/null && echo \"$fd is open\"; done; "
        "exec {v}>/dev/null; echo \"$v\"";
    run_result before = untraced({"-c", after}, in_dir(dir.path(), {}, descriptor_limit(1024, hard)));
    run_result r = traced({"-o", "trace", "-c", after}, in_dir(dir.path(), {}, descriptor_limit(1024, hard)));
    EXPECT_EQ(r.out, before.out);
    if (hard <= 1024) continue;
    // A script that raises its soft limit may name the number the trace
    // kept above the old one: the trace gives it up at its next record.
    unlink((dir / "trace").c_str());
    r = traced(
        {"-o", "trace", "-c",
         "[ a ]; ulimit -Sn " + std::to_string(hard) + "; [ b ]; exec 1024>mine; [ c ]; echo own >&1024"},
        in_dir(dir.path(), {}, descriptor_limit(1024, hard)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "mine"), "own\n");
    std::string records;
    for (const char* word : {"a", "b", "c"})
      records += std::string("bash:1: [ ") + word + " ] -> true, status 0\n  [1] " + word +
                 ": true, a word that is not empty.\n";
    EXPECT_EQ(read_file(dir / "trace"), records + closing(3, 0, 0, 0));
  }
}

// Programs the script starts, in the foreground or in the background,
// hold no descriptor of the trace: a background program's standard streams
// on /dev/null leave the caller's pipe to end with the script, and a
// program lists the descriptors it has without the trace. Both with a
// descriptor kept above the soft limit and without.
TEST(TraceFaults, ProgramsHoldNoDescriptorOfTheTrace) {
  temp_dir dir;
  write_file(dir / "bg.sh",
             "sleep 30 >/dev/null 2>&1 </dev/null &\n"
             "echo \"$!\"\n"
             "[ -n x ]\n"
             "sh -c 'ls /proc/$$/fd'\n");
  // The background program's descriptors, and it ended.
  auto descriptors_of = [](const std::string& pid_line) {
    const pid_t background = std::stoi(pid_line);
    EXPECT_EQ(kill(background, 0), 0) << "the run ended only with the background program";
    // Its descriptors once it sleeps: before, it may still be starting,
    // with the dynamic loader's own descriptor on a library open.
    const std::string proc = "/proc/" + std::to_string(background);
    EXPECT_TRUE(wait_for_state([&proc] {
      std::string stat = read_file(proc + "/stat");
      char exe[256];
      ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe);
      std::string program = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
      size_t end = stat.rfind(')');
      return end != std::string::npos && stat.compare(end, 3, ") S") == 0 && program.size() >= 6 &&
             program.compare(program.size() - 6, 6, "/sleep") == 0;
    })) << "the background program was never seen asleep in sleep";
    const std::string fds = proc + "/fd/";
    std::vector<std::string> open_on;
    for (int fd = 0; fd < 2048; ++fd) {
      char target[256];
      ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target);
      if (n > 0) open_on.push_back(std::to_string(fd) + " " + std::string(target, static_cast<size_t>(n)));
    }
    kill(background, SIGKILL);
    return open_on;
  };
  run_result plain = untraced({"bg.sh"}, in_dir(dir.path()));
  const std::vector<std::string> plain_descriptors = descriptors_of(plain.out);
  ASSERT_EQ(plain_descriptors.at(2), "2 /dev/null");
  for (rlim_t hard : {rlim_t{1024}, rlim_t{2048}}) {
    SCOPED_TRACE(hard > 1024 ? "room above the soft limit" : "no room above it");
    run_result r = traced({"bg.sh"}, in_dir(dir.path(), {}, descriptor_limit(1024, hard)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(descriptors_of(r.out), plain_descriptors);
    EXPECT_EQ(r.out.substr(r.out.find('\n')), plain.out.substr(plain.out.find('\n')));
    EXPECT_EQ(r.err, "bg.sh:3: [ -n x ] -> true, status 0\n  [1] -n x: true, the string is not empty.\n" +
                         closing(1, 0, 0, 0));
  }
}

// FILE renamed and its name given to another file, or to a link to one,
// while the run goes on: no record goes into the file now named so. The
// launcher holds FILE, so the records follow it, whatever the descriptor
// limits.
TEST(TraceFaults, DestinationReplaced) {
  temp_dir dir;
  const std::string a_record =
      "bash:1: [ a = a ] -> true, status 0\n  [1] a = a: true, the strings are equal.\n";
  const std::string b_record =
      "bash:1: [ b = b ] -> true, status 0\n  [1] b = b: true, the strings are equal.\n";
  for (const std::string& replacement : {std::string(": >trace"), std::string("ln -s victim trace")}) {
    for (rlim_t hard : {rlim_t{1024}, rlim_t{2048}}) {
      SCOPED_TRACE(replacement + (hard > 1024 ? ", room above the soft limit" : ", no room above it"));
      for (const char* name : {"trace", "trace.old", "victim"}) unlink((dir / name).c_str());
      write_file(dir / "victim", "");
      run_result r =
          traced({"-o", "trace", "-c", "[ a = a ]; mv trace trace.old; " + replacement + "; [ b = b ]"},
                 in_dir(dir.path(), {}, descriptor_limit(1024, hard)));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(dir / "victim"), "");
      EXPECT_EQ(read_file(dir / "trace.old"), a_record + b_record + closing(2, 0, 0, 0));
    }
  }
}

// A standard error that is a regular file, opened without O_APPEND and
// shared with standard output: the records, the script's messages and its
// output come in the order they were written, none over another, and the
// file is as it was opened once the run has ended.
TEST(TraceFaults, StandardErrorAFile) {
  temp_dir dir;
  run_options options = in_dir(dir.path());
  options.stdout_fd = open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  options.stderr_fd = options.stdout_fd;
  run_result r = traced({"-c", "[ a = a ]; echo own >&2; bash -c '[ b = b ]'; echo out"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(fcntl(options.stdout_fd, F_GETFL) & O_APPEND, 0);
  close(options.stdout_fd);
  EXPECT_EQ(read_file(dir / "log"),
            "bash:1: [ a = a ] -> true, status 0\n  [1] a = a: true, the strings are equal.\n"
            "own\n"
            "bash:1: [ b = b ] -> true, status 0\n  [1] b = b: true, the strings are equal.\n"
            "out\n" +
                closing(2, 0, 0, 0));
}

// A child bash with -x or -v, or an exported SHELLOPTS with xtrace, shows
// no line of the start-up file under -x and its first line alone under -v;
// the user's own BASH_ENV shows as read by ".", also where it reads the
// start-up file again (by a name of its own), which shows nothing more. A
// COND_TRACE_FLAGS in the environment turns neither on.
TEST(TraceFaults, ChildBashXAndV) {
  temp_dir dir;
  write_file(dir / "env.bash", "v=1\n");
  const std::string startup = prefix().startup();
  const std::string startup_again = startup.substr(0, startup.rfind('/')) + "/./cond-trace.bash";
  write_file(dir / "again.bash", ". " + startup_again + "\nv=1\n");
  const std::string first_line =
      read_file(prefix().startup()).substr(0, read_file(prefix().startup()).find('\n') + 1);
  struct shown_case {
    std::string name;
    std::vector<std::string> words;
    std::vector<std::string> env;
    std::string err;
  };
  const std::vector<shown_case> cases = {
      {"bash -x", {"-o", "/dev/null", "-c", "bash -xc :"}, {}, "+ :\n"},
      {"bash -v", {"-o", "/dev/null", "-c", "bash -vc :"}, {}, first_line + ":\n"},
      {"cond-trace -x", {"-x", "-o", "/dev/null", "-c", ":"}, {}, "+ :\n"},
      {"SHELLOPTS=xtrace",
       {"-o", "/dev/null", "-c", "bash -c :"},
       {"SHELLOPTS=xtrace"},
       "+ bash -c :\n+ :\n"},
      {"bash -x and the user's BASH_ENV",
       {"-o", "/dev/null", "-c", "bash -xc :"},
       {"BASH_ENV=" + (dir / "env.bash")},
       "+ . " + (dir / "env.bash") + "\n++ v=1\n+ :\n"},
      {"bash -x and a BASH_ENV that reads the start-up file again",
       {"-o", "/dev/null", "-c", "bash -xc :"},
       {"BASH_ENV=" + (dir / "again.bash")},
       "+ . " + (dir / "again.bash") + "\n++ . " + startup_again + "\n++ v=1\n+ :\n"},
      {"COND_TRACE_FLAGS in the environment",
       {"-o", "/dev/null", "-c", "bash -c 'echo \"$-\" >&2'"},
       {"COND_TRACE_FLAGS=vx"},
       "hBc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_result r = traced(c.words, in_dir(dir.path(), c.env));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// The loadable enabled by hand leaves -x as it was, wherever it is
// enabled from, and enabled again in a traced bash says nothing and goes
// on tracing; a start-up file that cannot load it says why, reads the
// user's BASH_ENV still, and the script runs (under -e too).
TEST(TraceFaults, LoadingByHandAndFailing) {
  temp_dir dir;
  const std::string loadable = prefix().startup().substr(0, prefix().startup().size() - 5);
  run_result enabled_again =
      traced({"-o", "/dev/stdout", "-c", "enable -f \"$1\" cond '[' test; [ a = a ]", "bash", loadable},
             in_dir(dir.path()));
  EXPECT_EQ(enabled_again.status, 0);
  EXPECT_EQ(enabled_again.out,
            "bash:1: [ a = a ] -> true, status 0\n  [1] a = a: true, the strings are equal.\n" +
                closing(1, 0, 0, 0));
  EXPECT_EQ(enabled_again.err, "");
  write_file(dir / "load.bash", "enable -f " + loadable + " cond\n");
  run_result by_hand =
      run_program("/bin/bash", {"-xc", "COND_TRACE_FD=; . ./load.bash; cond x", "bash"}, in_dir(dir.path()));
  EXPECT_EQ(by_hand.status, 0);
  EXPECT_EQ(by_hand.err, "+ COND_TRACE_FD=\n+ . ./load.bash\n++ enable -f " + loadable + " cond\n+ cond x\n");
  const std::string startup_text = read_file(prefix().startup());
  write_file(dir / "elsewhere.bash", startup_text);
  // The line that loads again outside the quiet group.
  const size_t again = startup_text.find("\nenable cond ");
  ASSERT_NE(again, std::string::npos);
  const std::string line =
      std::to_string(std::count(startup_text.begin(), startup_text.begin() + again, '\n') + 2);
  write_file(dir / "env.bash", "echo 'env read'\n");
  run_result failing = run_program("/bin/bash", {"-ec", "echo ran"},
                                   in_dir(dir.path(), {"BASH_ENV=" + (dir / "elsewhere.bash"),
                                                       "COND_TRACE_BASH_ENV=" + (dir / "env.bash")}));
  EXPECT_EQ(failing.status, 0);
  EXPECT_EQ(failing.out, "env read\nran\n");
  const std::string missing = dir / "cond-trace";
  EXPECT_EQ(failing.err, (dir / "elsewhere.bash") + ": line " + line +
                             ": enable: cannot open shared object " + missing + ": " + missing +
                             ": cannot open shared object file: No such file or directory\n");
}

// Under a file-size limit that the script sets, the trace neither ends nor
// changes the script: into its standard error, a regular file, no record
// takes the script's room, and the closing line counts them as lost; into
// FILE, which the launcher writes under its own limits, every record goes
// in.
TEST(TraceFaults, FileSizeLimit) {
  temp_dir dir;
  std::string script =
      "ulimit -f 1\nfor i in $(seq 1 30); do [ $i -gt 0 ]; echo \"line $i\" >&2; done\necho done\n";
  write_file(dir / "limit.sh", script);
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\n";
  for (bool traces : {false, true}) {
    SCOPED_TRACE(traces ? "traced" : "untraced");
    run_options options = in_dir(dir.path());
    options.stderr_fd = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    run_result r = traces ? traced({"limit.sh"}, options) : untraced({"limit.sh"}, options);
    close(options.stderr_fd);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "done\n");
    EXPECT_EQ(read_file(dir / "err"), lines + (traces ? closing(30, 0, 0, 0, 30) : ""));
  }
  run_result r = traced({"-o", "trace", "limit.sh"}, in_dir(dir.path()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.err, lines);
  std::string records;
  for (int i = 1; i <= 30; ++i) {
    const std::string n = std::to_string(i);
    records += "limit.sh:2: [ " + n + " -gt 0 ] -> true, status 0\n  [1] " + n + " -gt 0: true, " + n +
               " is greater than 0.\n";
  }
  EXPECT_EQ(read_file(dir / "trace"), records + closing(30, 0, 0, 0));
}

// Few descriptors: the trace works under a limit of 64, and a script that
// takes every descriptor there is is traced all the same, and not changed:
// its tests answer, its output is its own.
TEST(TraceFaults, DescriptorLimit) {
  temp_dir dir;
  const std::string full =
      "for fd in $(seq 3 63); do eval \"exec $fd>/dev/null\"; done\n"
      "[ x ]; echo \"status $?\"\n"
      "exec 3>&-\n"
      "[ y ]; echo \"status $?\"\n";
  run_result r = traced({"-c", "[ -n x ]"}, in_dir(dir.path(), {}, descriptor_limit(64, 64)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "bash:1: [ -n x ] -> true, status 0\n  [1] -n x: true, the string is not empty.\n" +
                       closing(1, 0, 0, 0));
  run_result plain = untraced({"-c", full}, in_dir(dir.path(), {}, descriptor_limit(64, 64)));
  ASSERT_EQ(plain.out, "status 0\nstatus 0\n") << plain.err;
  r = traced({"-c", full}, in_dir(dir.path(), {}, descriptor_limit(64, 64)));
  EXPECT_EQ(r.status, plain.status);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, "bash:2: [ x ] -> true, status 0\n  [1] x: true, a word that is not empty.\n" + plain.err +
                       "bash:4: [ y ] -> true, status 0\n  [1] y: true, a word that is not empty.\n" +
                       closing(2, 0, 0, 0));
}

// Odd script names and what bash says of them: a name that begins with
// "-", and a script that is not there, in bash's own words ("bash:").
TEST(TraceFaults, ScriptNames) {
  temp_dir dir;
  write_file(dir / "-e.sh", "[ \"$0\" = -e.sh ] && echo \"ran $0\"\n");
  struct name_case {
    std::vector<std::string> words;
    std::vector<std::string> bash_words;
    std::string records;
  };
  const std::vector<name_case> cases = {
      {{"--", "-e.sh"},
       {"--", "-e.sh"},
       "-e.sh:1: [ -e.sh = -e.sh ] -> true, status 0\n  [1] -e.sh = -e.sh: true, the strings are equal.\n" +
           closing(1, 0, 0, 0)},
      {{"nosuch.sh"}, {"nosuch.sh"}, closing(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    run_result plain = untraced(c.bash_words, in_dir(dir.path()));
    run_result r = traced(c.words, in_dir(dir.path()));
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err + c.records);
  }
  EXPECT_EQ(untraced({"nosuch.sh"}, in_dir(dir.path())).err, "bash: nosuch.sh: No such file or directory\n");
}

// bash's options pass through (here -x, -e and -u), and a script comes
// from standard input with -s or without a script: the script's output,
// standard error and status are those of bash with the same words.
TEST(TraceFaults, BashOptionsAndStandardInput) {
  temp_dir dir;
  write_file(dir / "xeu.sh", "echo \"a=$1\"\n[ -n \"$1\" ]\necho \"$undefined\"\necho not reached\n");
  run_result plain = untraced({"-x", "-e", "-u", "--", "xeu.sh", "A"}, in_dir(dir.path()));
  ASSERT_NE(plain.err.find("+ echo a=A\n"), std::string::npos) << plain.err;
  run_result r = traced({"-x", "-e", "-u", "-o", "trace", "xeu.sh", "A"}, in_dir(dir.path()));
  EXPECT_EQ(r.status, plain.status);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, plain.err);
  EXPECT_EQ(read_file(dir / "trace"),
            "xeu.sh:2: [ -n A ] -> true, status 0\n  [1] -n A: true, the string is not empty.\n" +
                closing(1, 0, 0, 0));

  // read takes the script's next line: bash reads a script from a pipe or
  // a file on standard input no further than it runs.
  write_file(dir / "stdin.sh",
             "[ \"$1\" = a ]; echo \"$0 $? $#\"\nread -r line; echo \"read: $line\"\nthis line\n");
  struct stdin_case {
    std::vector<std::string> words;
    std::vector<std::string> bash_words;
    std::string record;
  };
  const std::vector<stdin_case> cases = {
      {{"-s", "a", "b"},
       {"-s", "a", "b"},
       "bash:1: [ a = a ] -> true, status 0\n  [1] a = a: true, the strings are equal.\n"},
      {{},
       {},
       "bash:1: [ '' = a ] -> false, status 1\n  [1] \"\" = a: false, the strings differ: the left one is "
       "empty.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "no script" : "-s");
    run_options options = in_dir(dir.path());
    options.stdin_fd = open((dir / "stdin.sh").c_str(), O_RDONLY | O_CLOEXEC);
    plain = untraced(c.bash_words, options);
    lseek(options.stdin_fd, 0, SEEK_SET);
    r = traced(c.words, options);
    close(options.stdin_fd);
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err + c.record + closing(1, c.words.empty() ? 1 : 0, 0, 0));
  }
}

// --only keeps the records of the kinds named, --under those of tests in
// files at or below the paths, --whole-words a long word whole; the
// closing line counts every test traced.
TEST(TraceFaults, FiltersAndWholeWords) {
  temp_dir dir;
  mkdir((dir / "lib").c_str(), 0755);
  write_file(dir / "lib/inner.sh", "[ inner = x ]\n");
  write_file(dir / "kinds.sh",
             "[ a = a ]\n"
             "[ a = b ]\n"
             "[ a == b ] 2>/dev/null\n"
             "[ -n ]\n"
             ". lib/inner.sh\n");
  const std::string true_record = "kinds.sh:1: [ a = a ]";
  const std::string false_record = "kinds.sh:2: [ a = b ]";
  const std::string malformed_record = "kinds.sh:3: [ a == b ]";
  const std::string surprising_record = "kinds.sh:4: [ -n ]";
  const std::string inner_record = "lib/inner.sh:1: [ inner = x ]";
  const std::vector<std::string> all = {true_record, false_record, malformed_record, surprising_record,
                                        inner_record};
  struct filter_case {
    std::vector<std::string> options;
    std::vector<std::string> kept;
    std::string closing;
  };
  const std::vector<filter_case> cases = {
      {{}, all, closing(5, 2, 1, 1)},
      {{"--only=false"}, {false_record, inner_record}, closing(5, 2, 1, 1)},
      {{"--only=malformed,surprising"}, {malformed_record, surprising_record}, closing(5, 2, 1, 1)},
      {{"--only", "surprising", "--only", "false"},
       {false_record, surprising_record, inner_record},
       closing(5, 2, 1, 1)},
      {{"--under=lib"}, {inner_record}, closing(1, 1, 0, 0)},
      {{"--under", dir / "kinds.sh"},
       {true_record, false_record, malformed_record, surprising_record},
       closing(4, 1, 1, 1)},
      {{"--under=lib/inner.sh", "--under=kinds.sh", "--only=false"},
       {false_record, inner_record},
       closing(5, 2, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> words = c.options;
    words.push_back("kinds.sh");
    run_result r = traced(words, in_dir(dir.path()));
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> kept;
    for (const std::string& record : all)
      if (r.err.find(record + " -> ") != std::string::npos) kept.push_back(record);
    EXPECT_EQ(kept, c.kept) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.closing.size()), c.closing);
  }
  const std::string word(100000, 'w');
  write_file(dir / "long.sh", "[ -n \"$(printf '%100000s' '' | tr ' ' w)\" ]\n");
  run_result shortened = traced({"long.sh"}, in_dir(dir.path()));
  EXPECT_EQ(shortened.err, "long.sh:1: [ -n " + word.substr(0, 200) +
                               "...(100000 bytes) ] -> true, status 0\n  [1] -n " + word.substr(0, 200) +
                               "...(100000 bytes): true, the string is not empty.\n" + closing(1, 0, 0, 0));
  run_result whole = traced({"--whole-words", "long.sh"}, in_dir(dir.path()));
  EXPECT_EQ(whole.err, "long.sh:1: [ -n " + word + " ] -> true, status 0\n  [1] -n " + word +
                           ": true, the string is not empty.\n" + closing(1, 0, 0, 0));
}

// A script named relatively stays the file under the --under path after
// it leaves its directory: the tests after its cd are recorded and counted,
// as its coverage counts them.
TEST(TraceFaults, UnderAfterTheScriptLeavesItsDirectory) {
  temp_dir dir;
  write_file(dir / "moves.sh", "[ a = a ]\ncd /\n[ b = b ]\n");
  run_result r = traced({"--under=.", "moves.sh"}, in_dir(dir.path()));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("moves.sh:1: [ a = a ] -> true"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("moves.sh:3: [ b = b ] -> true"), std::string::npos) << r.err;
  const std::string last = closing(2, 0, 0, 0);
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
}

// The shell's own numbers where they mislead, mended: a test in an EXIT
// trap that runs after set -e ended a function is in the trap's text, not
// in the function; a function that the trap's text calls names the trap
// as its caller; a function defined under -c is in $0's text; a function
// imported from the environment is bash's "environment".
TEST(TraceFaults, PlacesInTrapsAndFunctions) {
  temp_dir dir;
  write_file(dir / "trap.sh",
             "cleanup() {\n"
             "  [ -d . ]\n"
             "}\n"
             "trap 'cleanup; [ -e nothing ]' EXIT\n"
             "f() {\n"
             "  set -e\n"
             "  false\n"
             "}\n"
             "f\n");
  run_result r = traced({"trap.sh"}, in_dir(dir.path()));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("trap.sh:2 (in cleanup, from the EXIT trap): [ -d . ] -> true, status 0\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the EXIT trap, line 1: [ -e nothing ] -> false, status 1\n"), std::string::npos)
      << r.err;
  r = traced({"-c", "h() {\n  [ h = h ]\n}\nh", "name"}, in_dir(dir.path()));
  EXPECT_EQ(
      r.err,
      "name:2 (in h, from name:4): [ h = h ] -> true, status 0\n  [1] h = h: true, the strings are equal.\n" +
          closing(1, 0, 0, 0));
  r = traced({"-c", "e"}, in_dir(dir.path(), {"BASH_FUNC_e%%=() {  [ e = e ]\n}"}));
  EXPECT_EQ(r.err.substr(0, r.err.find(':')), "environment");
  EXPECT_NE(r.err.find(" (in e, from bash:1): [ e = e ] -> true"), std::string::npos) << r.err;
}

// A signal sent to cond-trace alone reaches the script, whose trap runs.
TEST(TraceFaults, SignalToTheLauncherReachesTheScript) {
  temp_dir dir;
  run_result r =
      traced({"-c",
              "sleep 30 </dev/null >/dev/null 2>&1 & s=$!; trap 'echo \"got TERM\"; kill $s; exit 5' TERM; "
              "kill -TERM $PPID; wait $s"},
             in_dir(dir.path()));
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "got TERM\n");
}

// A standard error that no path opens (a socket) gets the records through
// cond-trace's own process, the child bash script's too.
TEST(TraceFaults, StandardErrorASocket) {
  temp_dir dir;
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  run_options options = in_dir(dir.path());
  options.stderr_fd = ends[1];
  run_result r = traced({"-c", "[ a = a ]; bash -c '[ b = b ]'; echo own >&2"}, options);
  close(ends[1]);
  EXPECT_EQ(r.status, 0);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  const std::string records =
      "bash:1: [ a = a ] -> true, status 0\n  [1] a = a: true, the strings are equal.\n"
      "bash:1: [ b = b ] -> true, status 0\n  [1] b = b: true, the strings are equal.\n";
  // The script's own line comes straight, the records through the relay.
  size_t own = got.find("own\n");
  ASSERT_NE(own, std::string::npos) << got;
  EXPECT_EQ(got.substr(0, own) + got.substr(own + 4), records + closing(2, 0, 0, 0));
}

}  // namespace

namespace {

// Calls made again, the same and nearly the same: the records that
// cond-trace writes (where a call that makes the last record again is
// given it again) are byte for byte those that the bash writes itself into
// COND_TRACE_FD, each made anew. What differs between two calls is the
// place (another line, another caller), a word, the words' length limit,
// or what a file check, a link, a terminal or an access check finds, which
// can change between two calls with the same words.
TEST(TraceFaults, RepeatedCallsAsMadeAnew) {
  temp_dir dir;
  write_file(dir / "data", "");
  symlink("data", (dir / "link").c_str());
  const std::string long_word(300, 'w');
  write_file(dir / "again.sh",
             "for i in 1 2 3; do [ x = x ]; done\n"
             "[ x = x ]\n"
             "f() { [ \"$1\" -lt 5 ]; }\n"
             "f 1; f 1\n"
             "f 1\n"
             "for i in 1 2; do [ -e data ]; echo more >>data; done\n"
             "for i in 1 2; do [ -e link ]; ln -sf again.sh link; done\n"
             "for i in 1 2; do [ -t 1 ]; exec >/dev/null; done\n"
             "for i in 1 2; do [ -w data ]; chmod 0 data; done\n"
             "for i in 1 2; do [ " +
                 long_word +
                 " ]; done\n"
                 "for i in 1 2; do cond a -a b -o \\( c \\) -a ! d; done\n"
                 "for i in 1 2 3; do [ $i -gt 1 ]; done\n"
                 "trap '[ x = x ]' EXIT\n");
  const std::string script = read_file(dir / "again.sh");
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "--whole-words" : "shortened words");
    std::vector<std::string> options = {"-o", "made.txt"};
    if (whole) options.push_back("--whole-words");
    auto fresh_files = [&dir] {
      chmod((dir / "data").c_str(), 0644);
      write_file(dir / "data", "");
      unlink((dir / "link").c_str());
      symlink("data", (dir / "link").c_str());
    };
    for (const char* name : {"made.txt", "anew.txt", "closing.txt"}) unlink((dir / name).c_str());
    fresh_files();
    std::vector<std::string> words = options;
    words.push_back("again.sh");
    run_result made = traced(words, in_dir(dir.path()));
    ASSERT_EQ(made.status, 0) << made.err;
    fresh_files();
    write_file(dir / "anew.sh", "exec 9>anew.txt; COND_TRACE_FD=9; " + script);
    words = options;
    words[1] = "closing.txt";
    words.push_back("anew.sh");
    run_result anew = traced(words, in_dir(dir.path()));
    ASSERT_EQ(anew.status, 0) << anew.err;
    std::string records = read_file(dir / "made.txt");
    records = records.substr(0, records.rfind("cond-trace: "));
    std::string fresh = read_file(dir / "anew.txt");
    for (size_t at; (at = fresh.find("anew.sh:")) != std::string::npos;) fresh.replace(at, 8, "again.sh:");
    EXPECT_EQ(records, fresh);
    EXPECT_NE(records.find("    link is a symbolic link to again.sh, followed.\n"), std::string::npos)
        << records;
    EXPECT_NE(records.find("again.sh:3 (in f, from again.sh:4): [ 1 -lt 5 ]"), std::string::npos) << records;
    EXPECT_NE(records.find("again.sh:3 (in f, from again.sh:5): [ 1 -lt 5 ]"), std::string::npos) << records;
  }
}

}  // namespace
