// cond-trace --coverage on real bash scripts, through the launcher and the
// tracing loadable installed in a prefix of their own (trace_prefix.h):
// the coverage file compared byte for byte, runs one after another, at
// once and killed, which files count, bats, the report, wrong use, an
// ordinary user, and tight limits.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "checksummed.h"
#include "descriptor_pairs.h"
#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"
#include "trace_prefix.h"

namespace {

// The closing line of a run under --coverage, with its coverage's part.
std::string closing_with(int tests, int false_tests, int malformed, int surprising, const std::string& part) {
  std::string line = closing(tests, false_tests, malformed, surprising);
  return line.substr(0, line.size() - 2) + part + ".\n";
}

// The total of every BRDA count of a coverage file, or -1 when a line
// is not one of a coverage file's.
long long total_taken(const std::string& text) {
  long long total = 0;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (line.rfind("BRDA:", 0) == 0) total += std::stoll(line.substr(line.rfind(',') + 1));
  }
  return start == text.size() ? total : -1;
}

// The walk: a loop, a function, a sourced file, a subshell, a child bash
// script, a malformed test, a command substitution, two tests on one line
// with blanks of their own, and a test continued on the next line.
class CoverageWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "main.sh",
               "x=\n"
               "[ -n \"$x\" ] && echo set\n"
               "for i in 1 2 3; do [ $i -eq 2 ] && echo two; done\n"
               "f() {\n"
               "  [ \"$1\" = a ] || [ \"$1\" = b ]\n"
               "}\n"
               "f a; f b; f c\n"
               ". ./lib.sh\n"
               "( [ sub = shell ] )\n"
               "bash child.sh one\n"
               "[ x == x ] 2>/dev/null\n"
               "y=$( [ -d / ] && echo dir )\n"
               "[  -f main.sh  ]   &&  [ -f nothere ]\n"
               "[ -n \"a\" -a \\\n"
               "  -n \"b\" ]\n");
    write_file(dir / "lib.sh", "[ -s main.sh ] && :\n");
    write_file(dir / "child.sh", "test \"$#\" -eq 1\n");
  }

  // The coverage of `times` runs of main.sh.
  std::string walk_coverage(int times) const {
    auto n = [times](int count) { return std::to_string(count * times); };
    auto site = [](int line, int block, const std::string& t, const std::string& f) {
      return "BRDA:" + std::to_string(line) + "," + std::to_string(block) + ",0," + t +
             "\nBRDA:" + std::to_string(line) + "," + std::to_string(block) + ",1," + f + "\n";
    };
    auto record = [](const std::string& file, const std::string& body) {
      return "TN:\nSF:" + file + "\n" + body;
    };
    return checksummed(
        record(dir / "child.sh",
               site(1, 0, n(1), "0") + "BRF:2\nBRH:1\nDA:1," + n(1) + "\nLF:1\nLH:1\nend_of_record\n") +
        record(dir / "lib.sh",
               site(1, 0, n(1), "0") + "BRF:2\nBRH:1\nDA:1," + n(1) + "\nLF:1\nLH:1\nend_of_record\n") +
        record(dir / "main.sh",
               site(2, 0, "0", n(1)) + site(3, 19, n(1), n(2)) + site(5, 2, n(1), n(2)) +
                   site(5, 18, n(1), n(1)) + site(9, 2, "0", n(1)) + site(11, 0, "0", "0") +
                   "#malformed:11,0," + n(1) + "\n" + site(12, 5, n(1), "0") + site(13, 0, n(1), "0") +
                   site(13, 23, "0", n(1)) + site(14, 0, n(1), "0") +
                   "BRF:20\nBRH:12\n"
                   "DA:2," +
                   n(1) + "\nDA:3," + n(3) + "\nDA:5," + n(3) + "\nDA:9," + n(1) + "\nDA:11,0\nDA:12," +
                   n(1) + "\nDA:13," + n(1) + "\nDA:14," + n(1) + "\nLF:8\nLH:7\nend_of_record\n"));
  }

  temp_dir dir;
};

// Counts exact for every kind of place; the script runs as without the
// coverage, and without -o the only line on standard error is the
// closing one.
TEST_F(CoverageWalk, CountsEveryKindOfPlace) {
  run_result r = traced({"--coverage=cov.info", "main.sh"}, in_dir(dir.path()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "two\n");
  EXPECT_EQ(r.err, closing_with(17, 8, 1, 0, "; cov.info updated: 12 sites, 12 new"));
  EXPECT_EQ(read_file(dir / "cov.info"), walk_coverage(1));
}

// -o keeps the records on beside the coverage.
TEST_F(CoverageWalk, RecordsWithO) {
  run_result r = traced({"--coverage", "cov.info", "-o", "trace.txt", "main.sh"}, in_dir(dir.path()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string records = read_file(dir / "trace.txt");
  EXPECT_EQ(records.rfind("main.sh:2: [ -n '' ] -> false, status 1\n", 0), 0u) << records;
  EXPECT_NE(records.find(closing_with(17, 8, 1, 0, "; cov.info updated: 12 sites, 12 new")),
            std::string::npos);
  EXPECT_EQ(read_file(dir / "cov.info"), walk_coverage(1));
}

// Runs one after another add up, and so do eight at once: nothing lost,
// nothing counted twice.
TEST_F(CoverageWalk, RunsAddUpAlsoAtOnce) {
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(traced({"--coverage=cov.info", "main.sh"}, in_dir(dir.path())).status, 0);
  EXPECT_EQ(read_file(dir / "cov.info"), walk_coverage(2));
  std::vector<pid_t> runs;
  for (int i = 0; i < 8; ++i) {
    pid_t pid = fork();
    if (pid == 0) _exit(traced({"--coverage=cov.info", "main.sh"}, in_dir(dir.path())).status);
    runs.push_back(pid);
  }
  for (pid_t pid : runs) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(read_file(dir / "cov.info"), walk_coverage(10));
}

// Runs killed at any moment, cond-trace and the script together as a job
// control kill would, leave a FILE that reads and holds whole runs only,
// and nothing in TMPDIR.
TEST(Coverage, KilledRunsLeaveAReadableFile) {
  temp_dir dir;
  mkdir((dir / "tmp").c_str(), 0755);
  const run_options options = in_dir(dir.path(), {"TMPDIR=" + (dir / "tmp")});
  std::string source;
  for (int line = 1; line <= 5000; ++line) source += "[ -n \"$v" + std::to_string(line) + "\" ]\n";
  write_file(dir / "big.sh", source + "exit 0\n");
  ASSERT_EQ(traced({"--coverage=cov.info", "big.sh"}, options).status, 0);
  timespec started, ended;
  clock_gettime(CLOCK_MONOTONIC, &started);
  ASSERT_EQ(traced({"--coverage=cov.info", "big.sh"}, options).status, 0);
  clock_gettime(CLOCK_MONOTONIC, &ended);
  long run_ns = (ended.tv_sec - started.tv_sec) * 1000000000L + (ended.tv_nsec - started.tv_nsec);
  // The launcher is a grandchild, its script further down: orphaned when
  // the child dies, they come to this process, which can then wait for the
  // last of the job.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int attempt = 0; attempt < 12; ++attempt) {
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      _exit(traced({"--coverage=cov.info", "big.sh"}, options).status);
    }
    setpgid(pid, pid);
    timespec delay = {0, run_ns * attempt / 12};
    nanosleep(&delay, nullptr);
    kill(-pid, SIGKILL);
    while (waitpid(-pid, nullptr, 0) > 0 || errno == EINTR) {
    }
    EXPECT_EQ(errno, ECHILD);
    long long total = total_taken(read_file(dir / "cov.info"));
    SCOPED_TRACE(attempt);
    ASSERT_GE(total, 0) << "FILE does not read";
    EXPECT_EQ(total % 5000, 0) << total;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_EQ(run_program("/bin/ls", {"-A", dir / "tmp"}).out, "");
}

// A run makes no file of its own in TMPDIR, during the run or after it,
// however many processes count: the script's own listing of TMPDIR, made
// by a forked subshell and a child bash that count too, is empty.
TEST(Coverage, NothingInTmpdir) {
  temp_dir dir;
  const std::string tmp = dir / "tmp";
  mkdir(tmp.c_str(), 0755);
  write_file(dir / "s.sh",
             "[ -n a ]; ( [ -n b ] ); bash -c '[ -n c ]'\n"
             "( [ -n d ] && ls -A \"$TMPDIR\" )\n");
  run_result r = traced({"--coverage=cov.info", "s.sh"}, in_dir(dir.path(), {"TMPDIR=" + tmp}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(run_program("/bin/ls", {"-A", tmp}).out, "");
  EXPECT_NE(read_file(dir / "cov.info").find("BRDA:2,2,0,1\n"), std::string::npos);
}

// What a bash counted before it went on as another program or was killed
// is counted: its counts are in the run's shared table as they are made.
TEST(Coverage, ExecAndKillLoseNothing) {
  temp_dir dir;
  write_file(dir / "execs.sh", "[ -n go ] && exec bash next.sh\n");
  write_file(dir / "next.sh", "[ -z go ] || kill -KILL $$\n");
  run_result r = traced({"--coverage=cov.info", "execs.sh"}, in_dir(dir.path()));
  EXPECT_EQ(r.signal, SIGKILL);
  std::string text = read_file(dir / "cov.info");
  EXPECT_NE(text.find("SF:" + (dir / "execs.sh") + "\nBRDA:1,0,0,1\nBRDA:1,0,1,0\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("SF:" + (dir / "next.sh") + "\nBRDA:1,0,0,0\nBRDA:1,0,1,1\n"), std::string::npos)
      << text;
}

// Only the user's files count: by default those under the current
// directory, with --under those under its paths (also named through a
// link); never the text of -c, a function it defines, a trap's own text or
// a file outside.
TEST(Coverage, OnlyTheUsersFiles) {
  temp_dir dir;
  mkdir((dir / "project").c_str(), 0755);
  mkdir((dir / "other").c_str(), 0755);
  ASSERT_EQ(symlink("other", (dir / "linked").c_str()), 0);
  write_file(dir / "project/lib.sh", "[ -n lib ]\n");
  write_file(dir / "other/tool.sh", "[ -n tool ]\n");
  const std::string commands =
      "[ -n commands ]; g() { [ -n function ]; }; g; . ./lib.sh; . ../other/tool.sh;"
      " trap '[ -n trap ]' EXIT";
  const std::string lib =
      checksummed("TN:\nSF:" + (dir / "project/lib.sh") +
                  "\nBRDA:1,0,0,1\nBRDA:1,0,1,0\nBRF:2\nBRH:1\nDA:1,1\nLF:1\nLH:1\nend_of_record\n");
  const std::string tool =
      checksummed("TN:\nSF:" + (dir / "other/tool.sh") +
                  "\nBRDA:1,0,0,1\nBRDA:1,0,1,0\nBRF:2\nBRH:1\nDA:1,1\nLF:1\nLH:1\nend_of_record\n");
  struct paths_case {
    std::vector<std::string> under;
    std::string coverage;
  };
  const std::vector<paths_case> cases = {
      {{}, lib},
      {{"--under=../other"}, tool},
      {{"--under=../linked"}, tool},
      {{"--under=.", "--under", dir / "other/tool.sh"}, tool + lib},
  };
  for (const paths_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.under));
    unlink((dir / "project/cov.info").c_str());
    std::vector<std::string> words = c.under;
    for (const std::string& w : {std::string("--coverage=cov.info"), std::string("-c"), commands})
      words.push_back(w);
    run_result r = traced(words, in_dir(dir / "project"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "project/cov.info"), c.coverage);
  }
}

// One relative name in two current directories is two files, for the
// coverage and for --under alike: each call's is the current directory's.
TEST(Coverage, OneNameInTwoDirectories) {
  temp_dir dir;
  for (const char* sub : {"a", "b"}) mkdir((dir / sub).c_str(), 0755);
  write_file(dir / "a/lib.sh", "[ -n a ]\n");
  write_file(dir / "b/lib.sh", "[ -n b ]\n");
  write_file(dir / "main.sh", "cd a; . ./lib.sh; cd ../b; . ./lib.sh; cd ..; . ./a/lib.sh\n");
  run_result r = traced({"--coverage=cov.info", "--under=a", "main.sh"}, in_dir(dir.path()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, closing_with(2, 0, 0, 0, "; cov.info updated: 1 site, 1 new"));
  EXPECT_EQ(read_file(dir / "cov.info"),
            checksummed("TN:\nSF:" + (dir / "a/lib.sh") +
                        "\nBRDA:1,0,0,2\nBRDA:1,0,1,0\nBRF:2\nBRH:1\nDA:1,2\nLF:1\nLH:1\n"
                        "end_of_record\n"));
}

// A bats suite run under cond-trace: the script under test counts, and
// none of bats' own files, nor its copies of the test file.
TEST(Coverage, BatsOwnFilesAreNotCounted) {
  if (access("/usr/bin/bats", X_OK) != 0)
    GTEST_SKIP() << "Debian's bats is not installed (scripts/setup-deps.sh tests)";
  temp_dir dir;
  write_file(dir / "tool.sh", "#!/bin/bash\nif [ \"$1\" = on ]; then echo on; else echo off; fi\n", 0755);
  write_file(dir / "tool.bats",
             "@test \"on\" {\n"
             "  run \"$BATS_TEST_DIRNAME/tool.sh\" on\n"
             "  [ \"$output\" = on ]\n"
             "}\n"
             "@test \"off\" {\n"
             "  run \"$BATS_TEST_DIRNAME/tool.sh\"\n"
             "  [ \"$output\" = off ]\n"
             "}\n");
  run_result r = traced({"--coverage=cov.info", "bats", "tool.bats"}, in_dir(dir.path()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "1..2\nok 1 on\nok 2 off\n");
  EXPECT_EQ(read_file(dir / "cov.info"),
            checksummed("TN:\nSF:" + (dir / "tool.sh") +
                        "\nBRDA:2,3,0,1\nBRDA:2,3,1,1\nBRF:2\nBRH:2\nDA:2,2\nLF:1\nLH:1\n"
                        "end_of_record\n"));
}

// The report through the launcher: the full form into a pipe, the brief
// one on a terminal, with names from the current directory.
TEST_F(CoverageWalk, Report) {
  ASSERT_EQ(traced({"--coverage=cov.info", "main.sh"}, in_dir(dir.path())).status, 0);
  run_result full = traced({"--report", "cov.info"}, in_dir(dir.path()));
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(
      full.out.rfind((dir / "child.sh") + ":1:1: never false (true 1, false 0): test \"$#\" -eq 1\n", 0), 0u)
      << full.out;
  const std::string last =
      "12 sites in 3 files: 3 both ways, 5 never false, 3 never true, 0 never ran, 1 ever malformed\n";
  EXPECT_EQ(full.out.substr(full.out.size() - last.size()), last);

  pseudo_terminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal";
  winsize size = {24, 50, 0, 0};
  ASSERT_EQ(ioctl(terminal.slave, TIOCSWINSZ, &size), 0);
  run_options options = in_dir(dir.path());
  options.stdout_fd = terminal.slave;
  run_result brief = traced({"--report=cov.info"}, options);
  EXPECT_EQ(brief.status, 0) << brief.err;
  std::string shown = terminal.read_to_end();
  for (size_t at; (at = shown.find('\r')) != std::string::npos;) shown.erase(at, 1);
  EXPECT_EQ(shown.rfind(
                "child.sh:1:1: never false: test \"$#\" -eq 1\nlib.sh:1:1: never false: [ -s main.sh ] && :\n"
                "main.sh:2:1: never true: [ -n \"$x\" ] && echo set\n",
                0),
            0u)
      << shown;
  EXPECT_NE(shown.find("main.sh:13:1: never false: [  -f main.sh  ]   &...\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("main.sh: both ways: 3:20, 5:3, 5:19\n"), std::string::npos) << shown;
}

// With no records to write, a closed standard error takes only the
// closing line away: the run counts as ever.
TEST(Coverage, StandardErrorClosed) {
  temp_dir dir;
  write_file(dir / "s.sh", "[ -n x ] && echo counted\n");
  run_result r = traced({"--coverage=cov.info", "s.sh"}, in_dir(dir.path(), {}, [] { close(2); }));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "counted\n");
  EXPECT_EQ(read_file(dir / "cov.info"),
            checksummed("TN:\nSF:" + (dir / "s.sh") +
                        "\nBRDA:1,0,0,1\nBRDA:1,0,1,0\nBRF:2\nBRH:1\nDA:1,1\nLF:1\nLH:1\n"
                        "end_of_record\n"));
}

// Wrong use: a message, status 2, nothing run and FILE as it was.
TEST(Coverage, WrongUse) {
  temp_dir dir;
  write_file(dir / "notes.txt", "not coverage\n");
  write_file(dir / "s.sh", "echo ran\n");
  ASSERT_EQ(symlink("gone/real.info", (dir / "dangling.info").c_str()), 0);
  const std::string try_help = "Try 'cond-trace --help' for more information.\n";
  struct wrong_use {
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<wrong_use> cases = {
      {{"--coverage"}, "cond-trace: option '--coverage' requires an argument\n" + try_help},
      {{"--coverage=", "s.sh"}, "cond-trace: option '--coverage' requires an argument\n" + try_help},
      {{"--report"}, "cond-trace: option '--report' requires an argument\n" + try_help},
      {{"--report", "a", "b"},
       "cond-trace: option '--report' goes with --format and --fail-under alone\n" + try_help},
      {{"-x", "--report", "a"},
       "cond-trace: option '--report' goes with --format and --fail-under alone\n" + try_help},
      {{"--report", "a", "--fail-under=101"},
       "cond-trace: option '--fail-under' takes a percentage from 0 to 100, not '101'\n" + try_help},
      {{"--all-scripts", "s.sh"}, "cond-trace: option '--all-scripts' goes with '--coverage'\n" + try_help},
      {{"--coverage=notes.txt", "s.sh"},
       "cond-trace: notes.txt: not a coverage file: line 1: not a line of a tracefile\n"},
      {{"--coverage=none/cov.info", "s.sh"},
       "cond-trace: cannot write coverage to none/cov.info: no new file can be made in its folder none: No "
       "such "
       "file or directory\n"},
      {{"--coverage=dangling.info", "s.sh"},
       "cond-trace: cannot write coverage to dangling.info: a symbolic link to gone/real.info, which does "
       "not "
       "exist\n"},
      {{"--coverage=.", "s.sh"}, "cond-trace: cannot write coverage to .: Is a directory\n"},
      {{"--report", "notes.txt"},
       "cond-trace: notes.txt: not a coverage file: line 1: not a line of a tracefile\n"},
      {{"--report", "missing.info"}, "cond-trace: cannot read missing.info: No such file or directory\n"},
      {{"--coverage=notes.txt", "-o", "notes.txt", "s.sh"},
       "cond-trace: the coverage file 'notes.txt' is where the trace goes too\n" + try_help},
  };
  for (const wrong_use& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    run_result r = traced(c.words, in_dir(dir.path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(read_file(dir / "notes.txt"), "not coverage\n");
}

// An ordinary user: FILE in a directory of root's, or a FILE of root's, is
// refused before the script runs; in the user's own directory the run
// counts as root's does under that user's ids, and leaves nothing beside
// FILE.
TEST(Coverage, AsAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "a directory of root's and one of another user's need root";
  temp_dir dir;
  write_file(dir / "s.sh", "[ -w s.sh ] || echo \"cannot write\"\n");
  run_options options = in_dir(dir.path(), {"TMPDIR=" + dir.path()});
  options.ids = run_ids{65534, 65534, 65534, 65534, {}};
  run_result refused = traced({"--coverage=cov.info", "s.sh"}, options);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "cond-trace: cannot write coverage to cov.info: no new file can be made in its folder " +
                dir.path() + ": Permission denied\n");
  mkdir((dir / "own").c_str(), 0755);
  ASSERT_EQ(chown((dir / "own").c_str(), 65534, 65534), 0);
  rename((dir / "s.sh").c_str(), (dir / "own/s.sh").c_str());
  options = in_dir(dir / "own", {"TMPDIR=" + (dir / "own")});
  options.ids = run_ids{65534, 65534, 65534, 65534, {}};
  run_result r = traced({"--coverage=cov.info", "s.sh"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "cannot write\n");
  EXPECT_EQ(read_file(dir / "own/cov.info"),
            checksummed("TN:\nSF:" + (dir / "own/s.sh") +
                        "\nBRDA:1,0,0,0\nBRDA:1,0,1,1\nBRF:2\nBRH:1\nDA:1,1\nLF:1\nLH:1\nend_of_record\n"));
  struct stat record;
  ASSERT_EQ(stat((dir / "own/cov.info").c_str(), &record), 0);
  EXPECT_EQ(record.st_uid, 65534u);
  EXPECT_EQ(run_program("/bin/ls", {"-A", dir / "own"}).out, "cov.info\ns.sh\n");
  // root's own FILE in the user's directory is not the user's to replace.
  write_file(dir / "own/root.info", "", 0644);
  run_result theirs = traced({"--coverage=root.info", "s.sh"}, options);
  EXPECT_EQ(theirs.status, 2);
  EXPECT_EQ(theirs.out, "");
  EXPECT_EQ(theirs.err, "cond-trace: cannot write coverage to root.info: Permission denied\n");
}

// Tight limits change nothing in the script, nor in the counts: a bash
// whose descriptors are all taken counts as ever (it reached the run
// before its first line), and so does one under a file-size limit and a
// child bash started under it; none of it raises SIGXFSZ.
TEST(Coverage, UnderTightLimits) {
  temp_dir dir;
  mkdir((dir / "project").c_str(), 0755);
  write_file(dir / "outside.sh", "[ -n outside ]\n");
  write_file(dir / "project/limits.sh",
             ". ../outside.sh\n"
             "ulimit -n 24\n"
             "for fd in $(seq 3 23); do eval \"exec $fd>/dev/null\"; done\n"
             "[ -n taken ]\n"
             "exec 21>&- 22>&-\n"
             "[ -n free ]\n"
             "ulimit -f 8\n"
             "[ -n limited ]\n"
             "bash -c '. ./child.sh'\n"
             "echo done\n");
  write_file(dir / "project/child.sh", "[ -n child ]\n");
  run_result r = traced({"--coverage=cov.info", "limits.sh"}, in_dir(dir / "project"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done\n");
  std::string text = read_file(dir / "project/cov.info");
  for (const char* site : {"BRDA:4,0,0,1\n", "BRDA:6,0,0,1\n", "BRDA:8,0,0,1\n"})
    EXPECT_NE(text.find(site), std::string::npos) << site << text;
  EXPECT_NE(text.find("child.sh\nBRDA:1,0,0,1\n"), std::string::npos) << text;
  EXPECT_EQ(r.err.substr(r.err.rfind("cond-trace: ")),
            closing_with(5, 0, 0, 0, "; cov.info updated: 4 sites, 4 new"));
}

// A cond-trace inside a traced script is a run of its own: its tests go
// to its own FILE, none to the outer run's.
TEST(Coverage, RunInsideARun) {
  temp_dir dir;
  write_file(dir / "outer.sh", "[ -n outer ]\ncond-trace --coverage=inner.info inner.sh 2>/dev/null\n");
  write_file(dir / "inner.sh", "[ -z inner ]\n");
  run_result r = traced({"--coverage=outer.info", "outer.sh"}, in_dir(dir.path()));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(read_file(dir / "outer.info"),
            checksummed("TN:\nSF:" + (dir / "outer.sh") +
                        "\nBRDA:1,0,0,1\nBRDA:1,0,1,0\nBRF:2\nBRH:1\nDA:1,1\nLF:1\nLH:1\nend_of_record\n"));
  EXPECT_EQ(read_file(dir / "inner.info"),
            checksummed("TN:\nSF:" + (dir / "inner.sh") +
                        "\nBRDA:1,0,0,0\nBRDA:1,0,1,1\nBRF:2\nBRH:1\nDA:1,1\nLF:1\nLH:1\nend_of_record\n"));
}

}  // namespace
