// cond-trace: real bash scripts run through the launcher, with the tracing
// loadable installed beside it in a prefix of its own under /tmp (bin/ and
// lib/bash/, as cmake --install lays them out, and where an ordinary user
// reaches them). The trace records are compared byte for byte, the place
// of each included; the script's own output and status against the same
// script run with the untraced built-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "binary.h"
#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"

namespace {

// The launcher and the loadable, installed into a prefix of their own.
class trace_prefix {
 public:
  trace_prefix() : dir_("/tmp") {
    for (const char* sub : {"/bin", "/lib", "/lib/bash"}) mkdir((dir_.path() + sub).c_str(), 0755);
    install(COND_TRACE_LAUNCHER, "/bin/cond-trace");
    install(COND_TRACE_LOADABLE, "/lib/bash/cond-trace");
  }
  std::string launcher() const { return dir_ / "bin/cond-trace"; }

 private:
  void install(const std::string& from, const std::string& to) {
    const std::string target = dir_.path() + to;
    run_result r = run_program("/bin/cp", {from, target}, {});
    ASSERT_EQ(r.status, 0) << r.err;
    chmod(target.c_str(), 0755);
  }
  temp_dir dir_;
};

const trace_prefix& prefix() {
  static const trace_prefix installed;
  return installed;
}

// A run in dir: the launcher with the words, or the script run by bash
// with the untraced built-in loaded through BASH_ENV (the reference).
run_options in_dir(const std::string& dir, std::vector<std::string> env = {}) {
  run_options options;
  env.push_back("PATH=/usr/bin:/bin");
  options.env = env;
  options.in_child = [dir] {
    if (chdir(dir.c_str()) != 0) fail_child_setup("chdir");
  };
  return options;
}

run_result traced(const std::vector<std::string>& words, const run_options& options) {
  run_options named = options;
  named.argv0 = "cond-trace";
  return run_program(prefix().launcher(), words, named);
}

// The scripts of the walk: branches, a function, a sourced file, a
// subshell, a loop, a child bash script, a combination and a word the
// language does not have.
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
               "exit 3\n");
    write_file(dir / "lib.sh", "[ -s data ] && echo \"data is not empty\"\n");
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
    "== gives 1\nargs: main.sh A 'B C'\nread: a line\n";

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
      "main.sh:5 (in f): [ 010 -eq 8 ] -> false, status 1\n"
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
          "its right operand behind it.\n");
}

// The script's own output, status and standard input are those it has
// with the untraced built-in; -o FILE takes the whole trace, in a file
// made with mode 0600 or appended to.
TEST_F(TraceWalk, ScriptRunsAsWithTheBuiltIn) {
  write_file(dir / "untraced.bash", std::string("enable -f ") + COND_BASH_BUILTIN_FILE + " cond '['\n");
  run_options reference = in_dir(dir.path(), {"BASH_ENV=" + (dir / "untraced.bash")});
  reference.stdin_fd = input;
  run_result plain = run_program("/bin/bash", {"main.sh", "A", "'B C'"}, reference);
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
    int fd = open((dir / "trace").c_str(), O_RDONLY | O_CLOEXEC);
    std::string text(static_cast<size_t>(record.st_size), '\0');
    ASSERT_EQ(read(fd, text.data(), text.size()), record.st_size);
    close(fd);
    EXPECT_EQ(text.rfind(exists ? "before\nmain.sh:2: [ -n ]" : "main.sh:2: [ -n ]", 0), 0u) << text;
    EXPECT_NE(text.find(data_record()), std::string::npos) << text;
  }
}

// A set of short runs: -c with its name and arguments, the name "test",
// COND_TRACE_FD to an open and a closed descriptor and turned off, the
// user's own BASH_ENV (read after the loading: its tests are traced),
// words another evaluator has, failing writes (a full device, a pipe whose
// reader is gone, which must not end the shell), and
// set -e and death by a signal, which the trace leaves alone.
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
       "  [1] 5 -gt 1: true, 5 is greater than 1.\n"},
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
       "    Expected there: \"!\" or a unary operator as the first of two words.\n"},
      {"words quoted for the shell",
       {"-c", "cond '' = \"a b\" -o $'\\t' = \"it's\""},
       {},
       1,
       0,
       "",
       "bash:1: cond '' = 'a b' -o $'\\t' = 'it'\\''s' -> false, status 1\n"
       "  [1] \"\" = \"a b\": false, the strings differ: the left one is empty.\n"
       "  [2] \"\\t\" = \"it's\": false, the strings differ first at byte 1: \"\\t\" and i.\n"
       "  Decided by: [1], [2]\n"},
      {"COND_TRACE_FD open",
       {"-c", "exec 5>&1; COND_TRACE_FD=5; [ x ] 2>/dev/null"},
       {},
       0,
       0,
       "bash:1: [ x ] -> true, status 0\n  [1] x: true, a word that is not empty.\n",
       ""},
      {"COND_TRACE_FD closed, then off",
       {"-c", "COND_TRACE_FD=7; [ x = y ]; echo $?; COND_TRACE_FD=; [ x ]; echo $?"},
       {},
       0,
       0,
       "1\n0\n",
       ""},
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
           std::to_string(env_text.size()) + " bytes.\n"},
      {"a BASH_ENV that names no file", {"-c", "echo ran"}, {"BASH_ENV=/nonexistent/env"}, 0, 0, "ran\n", ""},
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
       "    Expected there: a unary operator: \"-\" and one of the letters abcdefgkLhprsStuwxOGnz.\n"},
      {"the script's own descriptors",
       {"-c", "exec 10>/dev/null {own}>/dev/null; [ x ] 2>/dev/null"},
       {},
       0,
       0,
       "",
       "bash:1: [ x ] -> true, status 0\n  [1] x: true, a word that is not empty.\n"},
      {"a failing write", {"-c", "exec 6>/dev/full; COND_TRACE_FD=6; [ x ]; echo $?"}, {}, 0, 0, "0\n", ""},
      {"a pipe nobody reads",
       {"-c", "exec 6> >(exec true); sleep 0.1; COND_TRACE_FD=6; [ x ]; echo $?"},
       {},
       0,
       0,
       "0\n",
       ""},
      {"set -e",
       {"-c", "set -e; [ a = b ]; echo not reached"},
       {},
       1,
       0,
       "",
       "bash:1: [ a = b ] -> false, status 1\n"
       "  [1] a = b: false, the strings differ first at byte 1: a and b.\n"},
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
       "  [1] env.bash -ot env.bash: false, the modification times are equal, to the nanosecond.\n"},
      {"death by a signal", {"-c", "COND_TRACE_FD=; [ x ] && kill -TERM $$"}, {}, -1, SIGTERM, "", ""},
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
            "gid 65534, "
            "the effective gid 65534, nor a supplementary group: the others' bits decide: ---, so read is "
            "denied.\n");
}

// The launcher's own words: help and version as cond's, usage errors.
TEST(Trace, LauncherOptions) {
  temp_dir dir;
  run_result version = traced({"--vers"}, in_dir(dir.path()));
  EXPECT_EQ(version.status, 0);
  run_result cond_version = run_cond({"--version"});
  EXPECT_EQ(version.out, "cond-trace" + cond_version.out.substr(cond_version.out.find(" - ")));
  run_result help = traced({"--he"}, in_dir(dir.path()));
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: cond-trace [-o FILE] SCRIPT [ARG...]\n", 0), 0u) << help.out;
  run_options full = in_dir(dir.path());
  full.stdout_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  run_result failed = traced({"--version"}, full);
  close(full.stdout_fd);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "cond-trace: write error\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
      {{}, "cond-trace: no script to run\n"},
      {{"-o"}, "cond-trace: option requires an argument -- 'o'\n"},
      {{"-c"}, "cond-trace: option requires an argument -- 'c'\n"},
      {{"-x", "s.sh"}, "cond-trace: invalid option -- 'x'\n"},
      {{"--versions"}, "cond-trace: unrecognized option '--versions'\n"},
  };
  run_result unwritable = traced({"-o", dir / "none/trace", "-c", ":"}, in_dir(dir.path()));
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "cond-trace: cannot append to " + (dir / "none/trace") + "\n");
  for (const auto& [words, message] : errors) {
    run_result r = traced(words, in_dir(dir.path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, message + "Try 'cond-trace --help' for more information.\n");
  }
}

}  // namespace
