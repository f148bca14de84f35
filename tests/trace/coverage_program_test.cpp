// cond-trace's coverage program, run as the launcher runs it, on site
// files made here by the site table as a traced bash makes them: merges
// that add up, also eight at once, merges killed halfway, the report, the
// errors, and what Debian's lcov and genhtml make of the files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "descriptor_pairs.h"
#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"
#include "trace/coverage/coverage.h"
#include "trace/coverage/site_table.h"
#include "trace/coverage/tracefile.h"

namespace {

const char program[] = COND_TRACE_COVERAGE;

run_options plain_options() {
  run_options options;
  options.argv0 = "cond-trace-coverage";
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  return options;
}

run_result coverage_program(const std::vector<std::string>& words, run_options options = plain_options()) {
  return run_program(program, words, options);
}

std::string contents(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(none)";
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The sum of every branch's count in a tracefile, or -1 when it does not
// read.
long long total_taken(const std::string& text) {
  coverage c{};
  tracefile_fault fault{};
  int functions = 0;
  long long total = -1;
  if (read_tracefile(&c, text.data(), text.size(), &fault, &functions) == tracefile_read) {
    total = 0;
    for (size_t i = 0; i < c.branch_count; ++i) total += static_cast<long long>(c.branches[i].taken);
  }
  release_coverage(&c);
  return total;
}

struct call {
  std::string file;
  long line;
  std::string text;
  site_outcome outcome;
};

// A project of two scripts, and runs over them: each a directory of site
// files, as the bash processes of a run leave them.
class CoverageProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(project / "deploy.sh",
               "conf=${1:-app.conf}\n"
               "[ -f \"$conf\" ] || exit 1\n"
               "[ \"$mode\" = dry ] && exit 0\n"
               "[ -n \"$a\" ] && [ \"$a\" == b ]\n");
    write_file(project / "lib.sh", "check() {\n  [ -s \"$1\" ]\n}\n");
    cov = project / "cov.info";
  }

  // A run directory with the calls counted in it, by one process or (with
  // a fork between each call) by several.
  std::string make_run(const std::vector<call>& calls, bool forked = false) {
    std::string run = project / ("run" + std::to_string(runs++));
    mkdir(run.c_str(), 0700);
    std::string paths = "+" + project.path() + "\n";
    site_counting settings = {run.c_str(), paths.c_str(), project.path().c_str()};
    EXPECT_EQ(start_site_counting(settings), 0);
    for (const call& c : calls) {
      if (!forked) {
        count_site(c.file.c_str(), c.line, c.text.c_str(), c.outcome);
        continue;
      }
      pid_t child = fork();
      if (child == 0) {
        count_site(c.file.c_str(), c.line, c.text.c_str(), c.outcome);
        _exit(0);
      }
      waitpid(child, nullptr, 0);
    }
    stop_site_counting();
    return run;
  }

  temp_dir project;
  std::string cov;
  int runs = 0;
};

const std::vector<call> deploy_calls = {
    {"deploy.sh", 2, "[ -f \"$conf\" ]", outcome_true},
    {"deploy.sh", 2, "[ -f \"$conf\" ]", outcome_true},
    {"deploy.sh", 2, "[ -f \"$conf\" ]", outcome_true},
    {"deploy.sh", 3, "[ \"$mode\" = dry ]", outcome_false},
    {"deploy.sh", 3, "[ \"$mode\" = dry ]", outcome_true},
    {"deploy.sh", 4, "[ -n \"$a\" ]", outcome_true},
    {"deploy.sh", 4, "[ -n \"$a\" ]", outcome_false},
    {"deploy.sh", 4, "[ \"$a\" == b ]", outcome_malformed},
    {"lib.sh", 2, "[ -s \"$1\" ]", outcome_false},
};

// The coverage of deploy_calls made `times` times, in the project at dir:
// each {N} of the text below is N times over.
std::string deploy_coverage(const std::string& dir, int times) {
  std::string text =
      "TN:\nSF:DIR/deploy.sh\n"
      "BRDA:2,0,0,{3}\nBRDA:2,0,1,0\nBRDA:3,0,0,{1}\nBRDA:3,0,1,{1}\n"
      "BRDA:4,0,0,{1}\nBRDA:4,0,1,{1}\nBRDA:4,15,0,0\nBRDA:4,15,1,0\nBRDA:4,15,2,{1}\n"
      "BRF:9\nBRH:6\nDA:2,{3}\nDA:3,{2}\nDA:4,{2}\nLF:3\nLH:3\nend_of_record\n"
      "TN:\nSF:DIR/lib.sh\n"
      "BRDA:2,2,0,0\nBRDA:2,2,1,{1}\nBRF:2\nBRH:1\nDA:2,{1}\nLF:1\nLH:1\nend_of_record\n";
  for (size_t at; (at = text.find('{')) != std::string::npos;) {
    size_t end = text.find('}', at);
    text.replace(at, end + 1 - at, std::to_string(std::stoi(text.substr(at + 1, end - at - 1)) * times));
  }
  for (size_t at = 0; (at = text.find("DIR", at)) != std::string::npos; at += dir.size())
    text.replace(at, 3, dir);
  return text;
}

// A run's processes add up in FILE, which is made with the umask's mode;
// a second run adds to the first.
TEST_F(CoverageProgram, MergesAddUp) {
  run_options options = plain_options();
  options.in_child = [] { umask(027); };
  run_result first = coverage_program({"--merge", cov, make_run(deploy_calls, true)}, options);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(contents(cov), deploy_coverage(project.path(), 1));
  struct stat record;
  ASSERT_EQ(stat(cov.c_str(), &record), 0);
  EXPECT_EQ(record.st_mode & 07777, 0640u);
  run_result second = coverage_program({"--merge", cov, make_run(deploy_calls)});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(contents(cov), deploy_coverage(project.path(), 2));
  EXPECT_EQ(coverage_program({"--check", cov}).status, 0);
}

pid_t start_merge(const std::string& file, const std::string& run) {
  std::vector<std::string> words = {"cond-trace-coverage", "--merge", file, run};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv.data(), envp), 0);
  return pid;
}

// Eight merges at once, three times over, into one FILE: each adds its
// counts to the sum of all before it, none is lost or counted twice.
TEST_F(CoverageProgram, ParallelMergesLoseNothing) {
  std::vector<std::string> run_dirs;
  for (int i = 0; i < 8; ++i) run_dirs.push_back(make_run(deploy_calls));
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> merges;
    for (const std::string& run : run_dirs) merges.push_back(start_merge(cov, run));
    for (pid_t pid : merges) {
      int status = -1;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_EQ(status, 0);
    }
  }
  EXPECT_EQ(contents(cov), deploy_coverage(project.path(), 24));
}

// Merges killed at any moment leave a FILE that reads, holding the sum of
// the merges that finished: the new sum is renamed into place whole.
TEST_F(CoverageProgram, KilledMergeLeavesAReadableFile) {
  std::string source;
  std::vector<call> calls;
  for (int line = 1; line <= 20000; ++line) {
    std::string text = "[ -n \"$v" + std::to_string(line) + "\" ]";
    source += text + "\n";
    calls.push_back({"big.sh", line, text, outcome_true});
  }
  write_file(project / "big.sh", source);
  std::string run = make_run(calls);
  ASSERT_EQ(coverage_program({"--merge", cov, run}).status, 0);
  timespec started, ended;
  clock_gettime(CLOCK_MONOTONIC, &started);
  ASSERT_EQ(coverage_program({"--merge", cov, run}).status, 0);
  clock_gettime(CLOCK_MONOTONIC, &ended);
  long merge_ns = (ended.tv_sec - started.tv_sec) * 1000000000L + (ended.tv_nsec - started.tv_nsec);
  long long sums = 2;
  for (int attempt = 0; attempt < 20; ++attempt) {
    pid_t pid = start_merge(cov, run);
    timespec delay = {0, merge_ns * attempt / 20};
    nanosleep(&delay, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++sums;
    long long total = total_taken(contents(cov));
    SCOPED_TRACE(attempt);
    ASSERT_GE(total, 0) << "FILE does not read";
    // A merge killed after its rename but before its exit has added too.
    EXPECT_TRUE(total == sums * 20000 || total == (sums + 1) * 20000) << total;
    sums = total / 20000;
  }
}

// The report of a known FILE: the one-sided and malformed sites with their
// lines as the sources read, each file's sites that went both ways, and
// the count.
const char report_text[] =
    "DIR/deploy.sh:2:1: never false (true 3, false 0): [ -f \"$conf\" ] || exit 1\n"
    "DIR/deploy.sh:4:16: always malformed (true 0, false 0, malformed 1): [ -n \"$a\" ] && [ \"$a\" == b ]\n"
    "DIR/deploy.sh: both ways: 3:1 (true 1, false 1), 4:1 (true 1, false 1)\n"
    "DIR/lib.sh:2:3: never true (true 0, false 1): [ -s \"$1\" ]\n"
    "5 sites in 2 files: 2 both ways, 1 never false, 1 never true, 1 ever malformed\n";

std::string with_dir(std::string text, const std::string& dir) {
  for (size_t at = 0; (at = text.find("DIR", at)) != std::string::npos; at += dir.size())
    text.replace(at, 3, dir);
  return text;
}

TEST_F(CoverageProgram, ReportOfAKnownFile) {
  write_file(cov, deploy_coverage(project.path(), 1));
  run_result r = coverage_program({"--report", cov});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, with_dir(report_text, project.path()));
  EXPECT_EQ(r.err, "");
}

// The same on a terminal of 60 columns, from the project: names relative
// to it, no counts, each site's source line cut to the width.
TEST_F(CoverageProgram, ReportIsBriefOnATerminal) {
  write_file(cov, deploy_coverage(project.path(), 1) + deploy_coverage("/elsewhere", 1));
  pseudo_terminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal";
  winsize size = {24, 60, 0, 0};
  ASSERT_EQ(ioctl(terminal.slave, TIOCSWINSZ, &size), 0);
  run_options options = plain_options();
  options.stdout_fd = terminal.slave;
  std::string dir = project.path();
  options.in_child = [dir] {
    if (chdir(dir.c_str()) != 0) fail_child_setup("chdir");
  };
  run_result r = coverage_program({"--report", "cov.info"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string shown;
  fcntl(terminal.master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(terminal.master, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<size_t>(n));
  for (size_t at; (at = shown.find('\r')) != std::string::npos;) shown.erase(at, 1);
  EXPECT_EQ(shown,
            "/elsewhere/deploy.sh:2:1: never false\n"
            "/elsewhere/deploy.sh:4:16: always malformed\n"
            "/elsewhere/deploy.sh: both ways: 3:1, 4:1\n"
            "/elsewhere/lib.sh:2:3: never true\n"
            "deploy.sh:2:1: never false: [ -f \"$conf\" ] || exit 1\n"
            "deploy.sh:4:16: always malformed: [ -n \"$a\" ] && [ \"$a\" =...\n"
            "deploy.sh: both ways: 3:1, 4:1\n"
            "lib.sh:2:3: never true: [ -s \"$1\" ]\n"
            "10 sites in 4 files: 4 both ways, 2 never false, 2 never true, 2 ever malformed\n");
}

// A FILE that cannot be used: a message in the launcher's form, status 2,
// and FILE as it was.
TEST_F(CoverageProgram, WrongUse) {
  write_file(project / "notes.txt", "not coverage\n");
  write_file(project / "functions.info", "SF:/a\nFN:1,f\nFNDA:1,f\nend_of_record\n");
  make_fifo(project / "fifo");
  mkdir((project / "dir").c_str(), 0755);
  const std::string run = make_run(deploy_calls);
  struct wrong_use {
    std::vector<std::string> words;
    std::string message;
  };
  const std::string notes = project / "notes.txt";
  const std::vector<wrong_use> cases = {
      {{"--report", project / "missing.info"},
       "cannot read " + (project / "missing.info") + ": No such file or directory"},
      {{"--report", notes}, notes + ": not a coverage file: line 1: not a line of a tracefile"},
      {{"--report", project / "dir"}, "cannot read " + (project / "dir") + ": Is a directory"},
      {{"--check", notes}, notes + ": not a coverage file: line 1: not a line of a tracefile"},
      {{"--merge", notes, run}, notes + ": not a coverage file: line 1: not a line of a tracefile"},
      {{"--check", project / "functions.info"},
       project / "functions.info" +
           ": holds function data, which cond-trace would not keep (lcov -a merges it into another file)"},
      {{"--check", project / "dir"}, "cannot write coverage to " + (project / "dir") + ": Is a directory"},
      {{"--check", project / "fifo"},
       "cannot write coverage to " + (project / "fifo") + ": not a regular file"},
      {{"--merge", project / "fifo", run},
       "cannot write coverage to " + (project / "fifo") + ": not a regular file"},
      {{"--merge", "/dev/null", run}, "cannot write coverage to /dev/null: not a regular file"},
      {{"--check", project / "none/cov.info"},
       "cannot write coverage to " + (project / "none/cov.info") + ": No such file or directory"},
  };
  for (const wrong_use& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    run_result r = coverage_program(c.words);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cond-trace: " + c.message + "\n");
  }
  EXPECT_EQ(contents(notes), "not coverage\n");
  struct stat record;
  ASSERT_EQ(lstat("/dev/null", &record), 0);
  EXPECT_TRUE(S_ISCHR(record.st_mode));
}

// An ordinary user can neither make FILE in root's directory nor replace
// root's FILE.
TEST_F(CoverageProgram, UnwritableForAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "a directory and a file of root's, used by an ordinary user, need root";
  write_file(cov, deploy_coverage(project.path(), 1), 0644);
  run_options options = plain_options();
  options.ids = run_ids{65534, 65534, 65534, 65534, {}};
  temp_dir any_user("/tmp");
  std::string copy = copy_for_any_user(program, any_user);
  for (const std::string& file : {cov, project / "new.info"}) {
    SCOPED_TRACE(file);
    run_result r = run_program(copy, {"--check", file}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cond-trace: cannot write coverage to " + file + ": Permission denied\n");
  }
  EXPECT_EQ(contents(cov), deploy_coverage(project.path(), 1));
}

// A symbolic link at FILE stays a link: the file it names takes the sum.
// FILE keeps its mode and, when root merges into another user's FILE, its
// owner.
TEST_F(CoverageProgram, KeepsTheLinkModeAndOwner) {
  mkdir((project / "out").c_str(), 0755);
  const std::string target = project / "out/real.info";
  write_file(target, "", 0640);
  if (geteuid() == 0) ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink("out/real.info", cov.c_str()), 0);
  run_result r = coverage_program({"--merge", cov, make_run(deploy_calls)});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat link, record;
  ASSERT_EQ(lstat(cov.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(stat(target.c_str(), &record), 0);
  EXPECT_EQ(record.st_mode & 07777, 0640u);
  if (geteuid() == 0) EXPECT_EQ(record.st_uid, 65534u);
  EXPECT_EQ(contents(target), deploy_coverage(project.path(), 1));
}

// A merge whose new file cannot be written in full (here over the
// file-size limit) fails with status 1, leaves FILE as it was and removes
// its new file.
TEST_F(CoverageProgram, FailedWriteLeavesTheFileAsItWas) {
  std::string source;
  std::vector<call> calls;
  for (int line = 1; line <= 2000; ++line) {
    source += "[ -n \"$x\" ]\n";
    calls.push_back({"many.sh", line, "[ -n \"$x\" ]", outcome_false});
  }
  write_file(project / "many.sh", source);
  const std::string before = deploy_coverage(project.path(), 1);
  write_file(cov, before);
  run_options options = plain_options();
  options.in_child = [] {
    rlimit fsize = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) fail_child_setup("setrlimit");
  };
  run_result r = coverage_program({"--merge", cov, make_run(calls)}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cond-trace: cannot write coverage to " + cov + ": File too large\n");
  EXPECT_EQ(contents(cov), before);
  run_result left = run_program("/bin/sh", {"-c", "ls \"$0\" | grep -c 'cov.info.'", project.path()});
  EXPECT_EQ(left.out, "0\n");
}

// The program's own lines for its callers' mistakes.
TEST_F(CoverageProgram, UnknownUse) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"--report"}, {"--merge", cov}}) {
    run_result r = coverage_program(words);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "cond-trace: cond-trace-coverage: use --check FILE, --merge FILE DIRECTORY or --report FILE\n");
  }
}

// Debian's lcov: the branch-coverage switch of its version (1.x: an rc
// setting; 2.x: --branch-coverage).
std::vector<std::string> branch_switch(const std::string& tool) {
  run_result version = run_program(tool, {"--version"}, plain_options());
  if (version.out.find("version 1.") != std::string::npos) return {"--rc", "lcov_branch_coverage=1"};
  return {"--branch-coverage"};
}

// genhtml takes FILE with branch coverage on and draws each test's counts
// beside its line; lcov -a merges two such files into one that the report
// reads as the sum.
TEST_F(CoverageProgram, LcovAndGenhtmlTakeIt) {
  if (access("/usr/bin/genhtml", X_OK) != 0 || access("/usr/bin/lcov", X_OK) != 0)
    GTEST_SKIP() << "Debian's lcov is not installed (scripts/setup-deps.sh tests)";
  write_file(cov, deploy_coverage(project.path(), 1));
  const std::string html = project / "html";
  std::vector<std::string> words = branch_switch("/usr/bin/genhtml");
  for (const std::string& w : {std::string("--output-directory"), html, cov}) words.push_back(w);
  run_result g = run_program("/usr/bin/genhtml", words, plain_options());
  ASSERT_EQ(g.status, 0) << g.out << g.err;
  run_result found = run_program("/usr/bin/find", {html, "-name", "deploy.sh.gcov.html"}, plain_options());
  std::string page = contents(found.out.substr(0, found.out.find('\n')));
  for (const char* shown : {"Branch 0 was taken 3 times", "Branch 1 was not taken",
                            "Branch 2 was taken 1 time", "Branch 1 was taken 1 time"})
    EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page.substr(0, 2000);

  std::vector<std::string> merge = branch_switch("/usr/bin/lcov");
  for (const std::string& w :
       {std::string("-a"), cov, std::string("-a"), cov, std::string("-o"), project / "sum.info"})
    merge.push_back(w);
  run_result l = run_program("/usr/bin/lcov", merge, plain_options());
  ASSERT_EQ(l.status, 0) << l.out << l.err;
  run_result r = coverage_program({"--report", project / "sum.info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(":2:1: never false (true 6, false 0)"), std::string::npos) << r.out;
  EXPECT_EQ(coverage_program({"--check", project / "sum.info"}).status, 0);
}

}  // namespace
