// The coverage file as the launcher uses it, in this process and in forked
// children of it, on runs whose sites the site table counted here as a
// traced bash counts them: merges that add up, also eight at once, merges killed
// halfway, FILE's link, mode and owner, a write that fails, the report,
// the errors, and what Debian's lcov and genhtml make of the files. (An
// ordinary user's FILE is tried in coverage_test.cpp, through the
// launcher.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "output_capture.h"
#include "run.h"
#include "shared_run.h"
#include "temp_dir.h"
#include "trace/coverage/coverage.h"
#include "trace/coverage/coverage_file.h"
#include "trace/coverage/coverage_report.h"
#include "trace/coverage/line_checksum.h"
#include "trace/coverage/run_sites.h"
#include "trace/coverage/tracefile.h"
#include "trace/loadable/site_table.h"
#include "written_tracefile.h"

namespace {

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

struct outcome {
  int status;
  std::string err;
};

// The run's sites added to FILE here, as the launcher adds them.
using run_ptr = std::shared_ptr<shared_run>;

outcome merge(const std::string& file, const run_ptr& run) {
  output_capture err(2);
  coverage sites{};
  int status = run->add_sites(&sites) == 0 ? merge_into_coverage_file(file.c_str(), &sites) : -1;
  release_coverage(&sites);
  return {status, err.finish()};
}

// A forked child's merge, as a launcher's: the signals of its writes
// blocked, and a step of its own first. Returns its pid.
pid_t start_merge(const std::string& file, const run_ptr& run, const std::function<void()>& step = nullptr) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  sigset_t writes;
  sigemptyset(&writes);
  sigaddset(&writes, SIGPIPE);
  sigaddset(&writes, SIGXFSZ);
  sigprocmask(SIG_BLOCK, &writes, nullptr);
  if (step) step();
  coverage sites{};
  int status = run->add_sites(&sites) == 0 ? merge_into_coverage_file(file.c_str(), &sites) : 9;
  _exit(status);
}

int finished(pid_t pid) {
  int status = -1;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct call {
  std::string file;
  long line;
  std::string text;
  test_outcome outcome;
};

// A project of two scripts, and runs over them: each a run's shared table
// of sites, as the bash processes of a run leave it.
class CoverageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(project / "deploy.sh",
               "conf=${1:-app.conf}\n"
               "[ -f \"$conf\" ] || exit 1\n"
               "[ \"$mode\" = dry ] && exit 0\n"
               "[ -n \"$a\" ] && [ \"$a\" == b ]\n"
               "[ \"$b\" == c ] && echo same\n");
    write_file(project / "lib.sh", "check() {\n  [ -s \"$1\" ]\n}\n");
    cov = project / "cov.info";
  }

  // A run with the calls counted in it, by one process or (with a fork for
  // each call) by several.
  run_ptr make_run(const std::vector<call>& calls, bool forked = false) {
    auto run = std::make_shared<shared_run>("+" + project.path() + "\n");
    run->start_counting(project.path());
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
    {"deploy.sh", 5, "[ \"$b\" == c ]", outcome_malformed},
    {"deploy.sh", 5, "[ \"$b\" == c ]", outcome_malformed},
    {"lib.sh", 2, "[ -s \"$1\" ]", outcome_false},
};

// The checksum that a line with a site has for its text (lcov's, checked
// against known digests in coverage_marks_test.cpp).
std::string sum(const std::string& line) {
  char room[line_checksum_room];
  line_checksum(line.data(), line.size(), room);
  return room;
}

// The coverage of deploy_calls made `times` times, in the project at dir:
// each {N} of the text below is N times over, each <N> the checksum of
// deploy.sh's line N, <lib> that of lib.sh's line 2.
std::string deploy_coverage(const std::string& dir, int times) {
  std::string text =
      "TN:\nSF:DIR/deploy.sh\n"
      "BRDA:2,0,0,{3}\nBRDA:2,0,1,0\nBRDA:3,0,0,{1}\nBRDA:3,0,1,{1}\n"
      "BRDA:4,0,0,{1}\nBRDA:4,0,1,{1}\nBRDA:4,15,0,0\nBRDA:4,15,1,0\n#malformed:4,15,{1}\n"
      "BRDA:5,0,0,0\nBRDA:5,0,1,0\n#malformed:5,0,{2}\n"
      "BRF:10\nBRH:5\nDA:2,{3}\n#checksum:2,<2>\nDA:3,{2}\n#checksum:3,<3>\nDA:4,{2}\n#checksum:4,<4>\n"
      "DA:5,0\n#checksum:5,<5>\nLF:4\nLH:3\nend_of_record\n"
      "TN:\nSF:DIR/lib.sh\n"
      "BRDA:2,2,0,0\nBRDA:2,2,1,{1}\nBRF:2\nBRH:1\nDA:2,{1}\n#checksum:2,<lib>\nLF:1\nLH:1\nend_of_record\n";
  for (size_t at; (at = text.find('{')) != std::string::npos;) {
    size_t end = text.find('}', at);
    text.replace(at, end + 1 - at, std::to_string(std::stoi(text.substr(at + 1, end - at - 1)) * times));
  }
  const std::vector<std::pair<std::string, std::string>> sums = {
      {"<2>", sum("[ -f \"$conf\" ] || exit 1")},
      {"<3>", sum("[ \"$mode\" = dry ] && exit 0")},
      {"<4>", sum("[ -n \"$a\" ] && [ \"$a\" == b ]")},
      {"<5>", sum("[ \"$b\" == c ] && echo same")},
      {"<lib>", sum("  [ -s \"$1\" ]")}};
  for (const auto& [mark, value] : sums) text.replace(text.find(mark), mark.size(), value);
  for (size_t at = 0; (at = text.find("DIR", at)) != std::string::npos; at += dir.size())
    text.replace(at, 3, dir);
  return text;
}

// A run's processes add up in FILE, which is made with the umask's mode;
// a second run adds to the first.
TEST_F(CoverageFile, MergesAddUp) {
  mode_t mask = umask(027);
  outcome first = merge(cov, make_run(deploy_calls, true));
  umask(mask);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(contents(cov), deploy_coverage(project.path(), 1));
  struct stat record;
  ASSERT_EQ(stat(cov.c_str(), &record), 0);
  EXPECT_EQ(record.st_mode & 07777, 0640u);
  outcome second = merge(cov, make_run(deploy_calls));
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(contents(cov), deploy_coverage(project.path(), 2));
  EXPECT_EQ(check_coverage_file(cov.c_str()), 0);
}

// Eight merges at once, three times over, into one FILE: each adds its
// counts to the sum of all before it, none is lost or counted twice.
TEST_F(CoverageFile, ParallelMergesLoseNothing) {
  std::vector<run_ptr> run_dirs;
  for (int i = 0; i < 8; ++i) run_dirs.push_back(make_run(deploy_calls));
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> merges;
    for (const run_ptr& run : run_dirs) merges.push_back(start_merge(cov, run));
    for (pid_t pid : merges) EXPECT_EQ(finished(pid), 0);
  }
  EXPECT_EQ(contents(cov), deploy_coverage(project.path(), 24));
}

// Merges killed at any moment leave a FILE that reads, holding the sum of
// the merges that finished: the new sum is renamed into place whole.
TEST_F(CoverageFile, KilledMergeLeavesAReadableFile) {
  std::string source;
  std::vector<call> calls;
  for (int line = 1; line <= 20000; ++line) {
    std::string text = "[ -n \"$v" + std::to_string(line) + "\" ]";
    source += text + "\n";
    calls.push_back({"big.sh", line, text, outcome_true});
  }
  write_file(project / "big.sh", source);
  run_ptr run = make_run(calls);
  ASSERT_EQ(finished(start_merge(cov, run)), 0);
  timespec started, ended;
  clock_gettime(CLOCK_MONOTONIC, &started);
  ASSERT_EQ(finished(start_merge(cov, run)), 0);
  clock_gettime(CLOCK_MONOTONIC, &ended);
  long merge_ns = (ended.tv_sec - started.tv_sec) * 1000000000L + (ended.tv_nsec - started.tv_nsec);
  long long sums = 2;
  for (int attempt = 0; attempt < 20; ++attempt) {
    pid_t pid = start_merge(cov, run);
    timespec delay = {0, merge_ns * attempt / 20};
    nanosleep(&delay, nullptr);
    kill(pid, SIGKILL);
    if (finished(pid) == 0) ++sums;
    long long total = total_taken(contents(cov));
    SCOPED_TRACE(attempt);
    ASSERT_GE(total, 0) << "FILE does not read";
    // A merge killed after its rename but before its exit has added too.
    EXPECT_TRUE(total == sums * 20000 || total == (sums + 1) * 20000) << total;
    sums = total / 20000;
  }
}

// A symbolic link at FILE stays a link: the file it names takes the sum.
// FILE keeps its mode and, when root merges into another user's FILE, its
// owner.
TEST_F(CoverageFile, KeepsTheLinkModeAndOwner) {
  mkdir((project / "out").c_str(), 0755);
  const std::string target = project / "out/real.info";
  write_file(target, "", 0640);
  if (geteuid() == 0) ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink("out/real.info", cov.c_str()), 0);
  outcome r = merge(cov, make_run(deploy_calls));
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
TEST_F(CoverageFile, FailedWriteLeavesTheFileAsItWas) {
  std::string source;
  std::vector<call> calls;
  for (int line = 1; line <= 2000; ++line) {
    source += "[ -n \"$x\" ]\n";
    calls.push_back({"many.sh", line, "[ -n \"$x\" ]", outcome_false});
  }
  write_file(project / "many.sh", source);
  const std::string before = deploy_coverage(project.path(), 1);
  write_file(cov, before);
  const std::string errors = project / "errors";
  pid_t pid = start_merge(cov, make_run(calls), [&errors] {
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 2);
    rlimit fsize = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &fsize);
  });
  EXPECT_EQ(finished(pid), 1);
  EXPECT_EQ(contents(errors), "cond-trace: cannot write coverage to " + cov + ": File too large\n");
  EXPECT_EQ(contents(cov), before);
  run_result left = run_program("/bin/sh", {"-c", "ls \"$0\" | grep -c 'cov.info.'", project.path()});
  EXPECT_EQ(left.out, "0\n");
}

// A FILE that cannot be used: a message, status 2, and FILE as it was.
TEST_F(CoverageFile, WrongFiles) {
  write_file(project / "notes.txt", "not coverage\n");
  write_file(project / "functions.info", "SF:/a\nFN:1,f\nFNDA:1,f\nend_of_record\n");
  make_fifo(project / "fifo");
  mkdir((project / "dir").c_str(), 0755);
  const run_ptr run = make_run(deploy_calls);
  enum use { reading, checking, merging };
  struct wrong_use {
    use how;
    std::string file;
    std::string message;
  };
  const std::string notes = project / "notes.txt";
  const std::string not_coverage = ": not a coverage file: line 1: not a line of a tracefile";
  const std::vector<wrong_use> cases = {
      {reading, project / "missing.info",
       "cannot read " + (project / "missing.info") + ": No such file or directory"},
      {reading, notes, notes + not_coverage},
      {reading, project / "dir", "cannot read " + (project / "dir") + ": Is a directory"},
      {checking, notes, notes + not_coverage},
      {merging, notes, notes + not_coverage},
      {checking, project / "functions.info",
       project / "functions.info" +
           ": holds function data, which cond-trace would not keep (lcov -a merges it into another file)"},
      {checking, project / "dir", "cannot write coverage to " + (project / "dir") + ": Is a directory"},
      {checking, project / "fifo", "cannot write coverage to " + (project / "fifo") + ": not a regular file"},
      {merging, project / "fifo", "cannot write coverage to " + (project / "fifo") + ": not a regular file"},
      {merging, "/dev/null", "cannot write coverage to /dev/null: not a regular file"},
      {checking, project / "none/cov.info",
       "cannot write coverage to " + (project / "none/cov.info") +
           ": no new file can be made in its folder " + (project / "none") + ": No such file or directory"},
      {checking, project / "dangling.info",
       "cannot write coverage to " + (project / "dangling.info") +
           ": a symbolic link to gone/real.info, which does not exist"},
      {merging, project / "dangling.info",
       "cannot write coverage to " + (project / "dangling.info") +
           ": a symbolic link to gone/real.info, which does not exist"},
  };
  ASSERT_EQ(symlink("gone/real.info", (project / "dangling.info").c_str()), 0);
  for (const wrong_use& c : cases) {
    SCOPED_TRACE(c.file);
    outcome r;
    if (c.how == merging) {
      r = merge(c.file, run);
    } else {
      output_capture err(2);
      coverage read{};
      r.status =
          c.how == reading ? read_coverage_file(c.file.c_str(), &read) : check_coverage_file(c.file.c_str());
      release_coverage(&read);
      r.err = err.finish();
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cond-trace: " + c.message + "\n");
  }
  EXPECT_EQ(contents(notes), "not coverage\n");
  struct stat record;
  ASSERT_EQ(lstat("/dev/null", &record), 0);
  EXPECT_TRUE(S_ISCHR(record.st_mode));
}

std::string with_dir(std::string text, const std::string& dir) {
  for (size_t at = 0; (at = text.find("DIR", at)) != std::string::npos; at += dir.size())
    text.replace(at, 3, dir);
  return text;
}

// The report of a known FILE: the one-sided and malformed sites with their
// lines as the sources read, each file's sites that went both ways, and
// the count.
TEST_F(CoverageFile, ReportOfAKnownFile) {
  EXPECT_EQ(written_report(deploy_coverage(project.path(), 1), {0, 80, nullptr}),
            with_dir("DIR/deploy.sh:2:1: never false (true 3, false 0): [ -f \"$conf\" ] || exit 1\n"
                     "DIR/deploy.sh:4:16: always malformed (true 0, false 0, malformed 1): "
                     "[ -n \"$a\" ] && [ \"$a\" == b ]\n"
                     "DIR/deploy.sh:5:1: always malformed (true 0, false 0, malformed 2): "
                     "[ \"$b\" == c ] && echo same\n"
                     "DIR/deploy.sh: both ways: 3:1 (true 1, false 1), 4:1 (true 1, false 1)\n"
                     "DIR/lib.sh:2:3: never true (true 0, false 1): [ -s \"$1\" ]\n"
                     "6 sites in 2 files: 2 both ways, 1 never false, 1 never true, 0 never ran, 2 ever "
                     "malformed\n",
                     project.path()));
  EXPECT_EQ(written_report("", {0, 80, nullptr}), "0 sites\n");
}

// The brief form, for a terminal of 60 columns in the project: names
// relative to it, no counts, each site's source line cut to the width.
TEST_F(CoverageFile, BriefReport) {
  const std::string text = deploy_coverage(project.path(), 1) + deploy_coverage("/elsewhere", 1);
  EXPECT_EQ(written_report(text, {1, 60, project.path().c_str()}),
            "/elsewhere/deploy.sh:2:1: never false\n"
            "/elsewhere/deploy.sh:4:16: always malformed\n"
            "/elsewhere/deploy.sh:5:1: always malformed\n"
            "/elsewhere/deploy.sh: both ways: 3:1, 4:1\n"
            "/elsewhere/lib.sh:2:3: never true\n"
            "deploy.sh:2:1: never false: [ -f \"$conf\" ] || exit 1\n"
            "deploy.sh:4:16: always malformed: [ -n \"$a\" ] && [ \"$a\" =...\n"
            "deploy.sh:5:1: always malformed: [ \"$b\" == c ] && echo same\n"
            "deploy.sh: both ways: 3:1, 4:1\n"
            "lib.sh:2:3: never true: [ -s \"$1\" ]\n"
            "12 sites in 4 files: 4 both ways, 2 never false, 2 never\n"
            "  true, 0 never ran, 4 ever malformed\n");
}

run_options tool_options() {
  run_options options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  return options;
}

// Debian's lcov: the branch-coverage switch of its version (1.x: an rc
// setting; 2.x: --branch-coverage).
std::vector<std::string> branch_switch(const std::string& tool) {
  run_result version = run_program(tool, {"--version"}, tool_options());
  if (version.out.find("version 1.") != std::string::npos) return {"--rc", "lcov_branch_coverage=1"};
  return {"--branch-coverage"};
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The row of a source line on genhtml's page, as lcov 1.x marks it
// (<a name="4">) or 2.x (<span id="L4">); empty when there is none.
std::string page_row(const std::string& page, int line) {
  size_t row = page.find("<a name=\"" + std::to_string(line) + "\">");
  if (row == std::string::npos) row = page.find("<span id=\"L" + std::to_string(line) + "\">");
  return row == std::string::npos ? "" : page.substr(row, page.find('\n', row) - row);
}

// genhtml takes FILE with branch coverage on and draws each test's counts
// beside its line; a site that was only malformed is two branches not
// taken, in genhtml's figures too (5 of deploy.sh's 10 branches, 6 of all
// 12), and a line whose sites were all malformed is not hit (lcov 2 refuses
// a line that is hit where no branch was taken). A source edited since is
// drawn as it reads now. lcov -a merges two such files into one whose
// branches read as their sum; the malformed counts are cond-trace's alone,
// which lcov leaves out.
TEST_F(CoverageFile, LcovAndGenhtmlTakeIt) {
  if (access("/usr/bin/genhtml", X_OK) != 0 || access("/usr/bin/lcov", X_OK) != 0)
    GTEST_SKIP() << "Debian's lcov is not installed (scripts/setup-deps.sh tests)";
  write_file(cov, deploy_coverage(project.path(), 1));
  const std::string html = project / "html";
  std::vector<std::string> words = branch_switch("/usr/bin/genhtml");
  for (const std::string& w : {std::string("--output-directory"), html, cov}) words.push_back(w);
  run_result g = run_program("/usr/bin/genhtml", words, tool_options());
  ASSERT_EQ(g.status, 0) << g.out << g.err;
  run_result found = run_program("/usr/bin/find", {html, "-name", "deploy.sh.gcov.html"}, tool_options());
  std::string page = contents(found.out.substr(0, found.out.find('\n')));
  for (const char* shown :
       {"Branch 0 was taken 3 times", "Branch 1 was not taken", "Branch 1 was taken 1 time"})
    EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page.substr(0, 2000);
  EXPECT_EQ(page.find("Branch 2"), std::string::npos);
  const std::string line4 = page_row(page, 4);
  EXPECT_EQ(occurrences(line4, " was taken "), 2u) << page;
  EXPECT_EQ(occurrences(line4, " was not taken\""), 2u) << line4;
  const std::string line5 = page_row(page, 5);
  EXPECT_EQ(occurrences(line5, " was not taken\""), 2u) << line5;
  EXPECT_NE(line5.find(" 0 : [ &quot;$b&quot; == c ]"), std::string::npos) << line5;
  EXPECT_NE(g.out.find("(6 of 12 branches)"), std::string::npos) << g.out;
  const size_t header = page.find("Branches:");
  ASSERT_NE(header, std::string::npos);
  EXPECT_EQ(page.substr(header, 300).find(">5<") != std::string::npos &&
                page.substr(header, 300).find(">10<") != std::string::npos,
            true)
      << page.substr(header, 300);
  const std::string source = contents(project / "deploy.sh");
  std::string edited_source = source;
  edited_source.replace(edited_source.find("exit 1"), 6, "exit 2");
  write_file(project / "deploy.sh", edited_source);
  run_result edited = run_program("/usr/bin/genhtml", words, tool_options());
  EXPECT_EQ(edited.status, 0) << edited.out << edited.err;
  write_file(project / "deploy.sh", source);

  const std::string sum = project / "sum.info";
  std::vector<std::string> merging = branch_switch("/usr/bin/lcov");
  for (const std::string& w : {std::string("-a"), cov, std::string("-a"), cov, std::string("-o"), sum})
    merging.push_back(w);
  run_result l = run_program("/usr/bin/lcov", merging, tool_options());
  ASSERT_EQ(l.status, 0) << l.out << l.err;
  const long long malformed = 3;
  EXPECT_EQ(total_taken(contents(sum)), 2 * (total_taken(contents(cov)) - malformed));
  EXPECT_EQ(check_coverage_file(sum.c_str()), 0);
  outcome more = merge(sum, make_run(deploy_calls));
  EXPECT_EQ(more.status, 0) << more.err;
  std::string three = deploy_coverage(project.path(), 3);
  three.replace(three.find("#malformed:4,15,3"), 17, "#malformed:4,15,1");
  three.replace(three.find("#malformed:5,0,6"), 16, "#malformed:5,0,2");
  EXPECT_EQ(contents(sum), three);
}

}  // namespace
