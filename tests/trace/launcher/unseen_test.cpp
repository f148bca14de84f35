// The trace as the script never sees it, through the launcher and the
// tracing loadable installed in a prefix of their own (trace_prefix.h): no
// descriptor of the trace in any of the script's processes under either
// setting of the descriptor limits, file checks that see the script's own
// descriptors, a destination that is also the script's standard output,
// every descriptor taken, records of many processes at once all whole, and
// a launcher killed while the script runs on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"
#include "text_lines.h"
#include "trace_prefix.h"

namespace {

// A child step: the descriptor limits, soft and hard.
std::function<void()> descriptor_limit(rlim_t soft, rlim_t hard) {
  return [soft, hard] {
    const struct rlimit limit = {soft, hard};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) fail_child_setup("setrlimit");
  };
}

// The hard limits to try a soft limit of `soft` under: the same (as on
// many containers), and higher where this process may go higher.
std::vector<rlim_t> hard_limits(rlim_t soft) {
  std::vector<rlim_t> hard = {soft};
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max > soft)
    hard.push_back(limit.rlim_max < 4096 ? limit.rlim_max : 4096);
  return hard;
}

// What a script finds of descriptors: a number above the soft limit, one
// below it, and its own list, in its shell and in a subshell. The shell
// reads its list itself: a command substitution's program would race with
// the shell's closing of the substitution's pipe. Under each
// setting of the limits, with records into FILE, into standard error and
// with --coverage alone, the answers are those of the untraced run.
TEST(TraceUnseen, NoDescriptorUnderEitherLimit) {
  temp_dir dir;
  const std::string script =
      "exec 7>/dev/null; [ 1 = 1 ]; [ -e /dev/fd/100 ]; echo \"above $?\"; [ -e /dev/fd/99 ]; echo \"below "
      "$?\";"
      " cd /proc/$$/fd; fds=(*); cd - >/dev/null; echo \"${fds[*]}\"; ( [ 2 = 2 ]; cd /proc/$BASHPID/fd; "
      "echo * )";
  for (rlim_t hard : hard_limits(100)) {
    run_result plain = untraced({"-c", script}, in_dir(dir.path(), {}, descriptor_limit(100, hard)));
    ASSERT_EQ(plain.out.rfind("above 1\nbelow 1\n", 0), 0u) << plain.out << plain.err;
    const std::vector<std::vector<std::string>> modes = {{"-o", "trace.txt"}, {}, {"--coverage=cov.info"}};
    for (const auto& mode : modes) {
      SCOPED_TRACE(testing::PrintToString(mode) + (hard > 100 ? ", soft below hard" : ", soft at hard"));
      std::vector<std::string> words = mode;
      words.insert(words.end(), {"-c", script});
      run_result r = traced(words, in_dir(dir.path(), {}, descriptor_limit(100, hard)));
      EXPECT_EQ(r.status, plain.status);
      EXPECT_EQ(r.out, plain.out);
    }
  }
}

// A file check that names a descriptor finds the script's, never the
// trace's: standard input closed, and a number at the soft limit.
TEST(TraceUnseen, FileChecksSeeTheScriptsDescriptors) {
  temp_dir dir;
  run_result r = traced({"-o", "trace.txt", "-c", "[ -e /dev/stdin ]; echo $?"},
                        in_dir(dir.path(), {}, [] { close(0); }));
  EXPECT_EQ(r.out, "1\n");
  std::string trace = read_file(dir / "trace.txt");
  EXPECT_EQ(trace.rfind("bash:1: [ -e /dev/stdin ] -> false, status 1\n"
                        "  [1] -e /dev/stdin: false, the file cannot be looked up.\n",
                        0),
            0u)
      << trace;
  EXPECT_EQ(trace.find("trace.txt"), std::string::npos) << trace;
  for (rlim_t hard : hard_limits(1024)) {
    SCOPED_TRACE(hard);
    unlink((dir / "trace.txt").c_str());
    r = traced({"-o", "trace.txt", "-c", "[ x ]; [ -e /dev/fd/1024 ]; echo $?"},
               in_dir(dir.path(), {}, descriptor_limit(1024, hard)));
    EXPECT_EQ(r.out, "1\n");
    trace = read_file(dir / "trace.txt");
    EXPECT_NE(trace.find("bash:1: [ -e /dev/fd/1024 ] -> false, status 1\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("trace.txt"), std::string::npos) << trace;
  }
}

// A destination that is also the script's standard output, opened without
// O_APPEND (as "> log.txt" opens it), or reached as /dev/stdout: the
// script's output and the records come in the order they were made, none
// over another, and standard output is as it was opened once the run has
// ended.
TEST(TraceUnseen, DestinationIsTheScriptsOutput) {
  temp_dir dir;
  const std::string record =
      "bash:1: [ a = b ] -> false, status 1\n  [1] a = b: false, the strings differ first at byte 1: a and "
      "b.\n";
  for (const std::string& destination : {dir / "log.txt", std::string("/dev/stdout")}) {
    SCOPED_TRACE(destination);
    run_options options = in_dir(dir.path());
    options.stdout_fd = open((dir / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(options.stdout_fd, 0);
    run_result r =
        traced({"-o", destination, "-c", "echo one; [ a = b ]; echo two-two-two-two-two-two"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fcntl(options.stdout_fd, F_GETFL) & O_APPEND, 0);
    close(options.stdout_fd);
    EXPECT_EQ(read_file(dir / "log.txt"),
              "one\n" + record + "two-two-two-two-two-two\n" + closing(1, 1, 0, 0));
  }
}

// Runs that end before the script starts, once the destination has made
// the script's standard output append: standard output is as it was
// opened once cond-trace has ended, however it ended.
TEST(TraceUnseen, EndsBeforeTheScriptSetStandardOutputBack) {
  temp_dir dir;
  write_file(dir / "not.info", "not a tracefile\n");
  const std::string log = dir / "log.txt";
  struct end_case {
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<end_case> cases = {
      {{"-o", log, "--coverage=not.info", "-c", "[ a ]"},
       "cond-trace: not.info: not a coverage file: line 1: not a line of a tracefile\n"},
      {{"-o", log, "--coverage=" + log, "-c", "[ a ]"},
       "cond-trace: the coverage file '" + log +
           "' is where the trace goes too\nTry 'cond-trace --help' for more information.\n"},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.words[2]);
    run_options options = in_dir(dir.path());
    options.stdout_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(options.stdout_fd, 0);
    run_result r = traced(c.words, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(fcntl(options.stdout_fd, F_GETFL) & O_APPEND, 0);
    close(options.stdout_fd);
    EXPECT_EQ(read_file(log), "");
  }
}

// Every descriptor taken (a limit of 12, and the script fills 3 to 9, its
// own script's descriptor above them): every test is traced and counted,
// and the closing line calls nothing lost, with records and with
// --coverage alone.
TEST(TraceUnseen, EveryDescriptorTaken) {
  temp_dir dir;
  write_file(dir / "full.sh",
             "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd>/dev/null\"; done\n"
             "[ x ]; echo \"status $?\"\n"
             "exec 3>&-\n"
             "[ -z y ]; echo \"status $?\"\n");
  run_result plain = untraced({"full.sh"}, in_dir(dir.path(), {}, descriptor_limit(12, 12)));
  ASSERT_EQ(plain.out, "status 0\nstatus 1\n") << plain.err;
  run_result r = traced({"full.sh"}, in_dir(dir.path(), {}, descriptor_limit(12, 12)));
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err,
            "full.sh:2: [ x ] -> true, status 0\n  [1] x: true, a word that is not empty.\n" + plain.err +
                "full.sh:4: [ -z y ] -> false, status 1\n  [1] -z y: false, the string is not empty.\n" +
                closing(2, 1, 0, 0));
  r = traced({"--coverage=cov.info", "full.sh"}, in_dir(dir.path(), {}, descriptor_limit(12, 12)));
  EXPECT_EQ(r.out, plain.out);
  const std::string line = closing(2, 1, 0, 0);
  EXPECT_EQ(r.err, plain.err + line.substr(0, line.size() - 2) + "; cov.info updated: 2 sites, 2 new.\n");
  const std::string coverage = read_file(dir / "cov.info");
  EXPECT_NE(coverage.find("BRDA:2,0,0,1\nBRDA:2,0,1,0\nBRDA:4,0,0,0\nBRDA:4,0,1,1\n"), std::string::npos)
      << coverage;
}

// Forty subshells at once, each with twenty-five tests: every record is
// whole, each subshell's come in the order it made them, and none is lost.
TEST(TraceUnseen, ManyProcessesAtOnce) {
  temp_dir dir;
  run_result r =
      traced({"-o", "trace.txt", "-c",
              "for i in $(seq 1 40); do ( for j in $(seq 1 25); do [ \"$i:$j\" = x ]; done ) & done; wait"},
             in_dir(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(read_file(dir / "trace.txt"));
  ASSERT_EQ(lines.size(), 2u * 1000 + 1);
  EXPECT_EQ(lines.back() + "\n", closing(1000, 1000, 0, 0));
  std::map<int, int> last;  // each subshell's last j
  for (size_t k = 0; k + 1 < lines.size(); k += 2) {
    int i = 0, j = 0;
    ASSERT_EQ(sscanf(lines[k].c_str(), "bash:1: [ %d:%d = x ] -> false, status 1", &i, &j), 2) << lines[k];
    const std::string words = std::to_string(i) + ":" + std::to_string(j);
    ASSERT_EQ(lines[k], "bash:1: [ " + words + " = x ] -> false, status 1");
    ASSERT_EQ(lines[k + 1],
              "  [1] " + words + " = x: false, the strings differ first at byte 1: " + words[0] + " and x.");
    EXPECT_EQ(j, last[i] + 1) << words;
    last[i] = j;
  }
  EXPECT_EQ(last.size(), 40u);
}

// The launcher killed while the script runs, as the records fill the ring
// (into FILE) or wait to be written (into standard error): the script and
// a child bash run on untraced to their end, which the test waits for on
// the script's own output.
TEST(TraceUnseen, KilledLauncher) {
  temp_dir dir;
  const std::string script =
      "kill -KILL $PPID; for i in $(seq 1 20000); do [ $i -gt 0 ]; done; bash -c '[ x ] && echo child'; "
      "echo done";
  for (const std::vector<std::string>& mode : {std::vector<std::string>{"-o", "trace.txt"}, {}}) {
    SCOPED_TRACE(testing::PrintToString(mode));
    std::vector<std::string> words = mode;
    words.insert(words.end(), {"-c", script});
    run_result r = traced(words, in_dir(dir.path()));
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.out, "child\ndone\n");
  }
}

}  // namespace
