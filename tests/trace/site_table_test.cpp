// The counting of test sites in this process, as the tracing loadable
// counts inside a bash, into real site files in a real run directory, and
// what the coverage program reads back from them: the names that count
// and those that do not, a fork, a process killed while it counts, the
// file-size limit, and a file grown far beyond its first size.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "temp_dir.h"
#include "trace/coverage/coverage.h"
#include "trace/coverage/run_sites.h"
#include "trace/coverage/site_table.h"
#include "trace/coverage/tracefile.h"
#include "written_tracefile.h"

namespace {

std::vector<std::string> site_files(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).rfind("sites.", 0) == 0) names.push_back(e->d_name);
  closedir(d);
  return names;
}

// The run's coverage as a tracefile.
std::string run_coverage(const std::string& run) {
  coverage c{};
  EXPECT_EQ(add_run_sites(&c, run.c_str()), 0);
  fold_coverage(&c);
  std::string text = written_tracefile(c);
  release_coverage(&c);
  return text;
}

// A project with scripts, a run directory and the counting started as a
// run under the project would start it.
class SiteTable : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((project / "lib").c_str(), 0755);
    mkdir((project / "vendor").c_str(), 0755);
    mkdir((project / "run").c_str(), 0700);
    write_file(project / "main.sh", "x=1\n[ -n \"$x\" ] && [ \"$x\" = 2 ]\n[ x == x ]\n");
    write_file(project / "lib/util.sh", "check() {\n  [ -f \"$1\" ]\n}\n");
    write_file(project / "vendor/other.sh", "[ -z \"$y\" ]\n");
    symlink("main.sh", (project / "link.sh").c_str());
    write_file(project / "odd\rname.sh", "[ x ]\n");
    paths = "+" + project.path() + "\n-" + (project / "vendor") + "\n";
    start(project.path());
  }
  void TearDown() override { stop_site_counting(); }

  void start(const std::string& start_directory) {
    site_counting settings = {run.c_str(), paths.c_str(), start_directory.c_str()};
    ASSERT_EQ(start_site_counting(settings), 0);
  }

  temp_dir project;
  std::string run = project / "run";
  std::string paths;
};

const char main_text[] = "[ -n \"$x\" ]";
const char second_text[] = "[ \"$x\" = 2 ]";

// Names as the shell gives them, relative, absolute, through a link and
// through "..", add up on one site; files outside the project, under an
// excluded path, with a line end in their name, or no file at all count
// nothing.
TEST_F(SiteTable, CountsTheUsersFilesOnly) {
  const std::string abs_main = project / "main.sh";
  struct call_case {
    const char* source;
    long line;
    const char* text;
    site_outcome outcome;
    int counted;
  };
  const std::string link = project / "link.sh";
  const std::string dotted = project / "lib/../main.sh";
  const std::vector<call_case> calls = {
      {"main.sh", 2, main_text, outcome_true, 1},
      {abs_main.c_str(), 2, main_text, outcome_true, 1},
      {link.c_str(), 2, main_text, outcome_false, 1},
      {dotted.c_str(), 2, second_text, outcome_false, 1},
      {"main.sh", 3, "[ x == x ]", outcome_malformed, 1},
      {"lib/util.sh", 2, "[ -f \"$1\" ]", outcome_true, 1},
      {"vendor/other.sh", 1, "[ -z \"$y\" ]", outcome_true, 0},
      {"/etc/passwd", 1, "[ x ]", outcome_true, 0},
      {"", 1, "[ x ]", outcome_true, 0},
      {nullptr, 1, "[ x ]", outcome_true, 0},
      {"environment", 1, "[ x ]", outcome_true, 0},
      {"missing.sh", 1, "[ x ]", outcome_true, 0},
      {"odd\rname.sh", 1, "[ x ]", outcome_true, 0},  // no line of the coverage file could name it
      {"main.sh", -1, main_text, outcome_true, 0},    // a place the shell could not say
  };
  for (const call_case& c : calls)
    EXPECT_EQ(count_site(c.source, c.line, c.text, c.outcome), c.counted) << (c.source ? c.source : "null");
  stop_site_counting();
  EXPECT_EQ(site_files(run).size(), 1u);
  EXPECT_EQ(run_coverage(run),
            "TN:\nSF:" + (project / "lib/util.sh") +
                "\n"
                "BRDA:2,2,0,1\nBRDA:2,2,1,0\nBRF:2\nBRH:1\nDA:2,1\nLF:1\nLH:1\nend_of_record\n"
                "TN:\nSF:" +
                abs_main +
                "\n"
                "BRDA:2,0,0,2\nBRDA:2,0,1,1\nBRDA:2,15,0,0\nBRDA:2,15,1,1\nBRDA:3,0,0,0\nBRDA:3,0,1,0\n"
                "#malformed:3,0,1\n"
                "BRF:6\nBRH:3\nDA:2,3\nDA:3,1\nLF:2\nLH:2\nend_of_record\n");
}

// A relative name is the current directory's file, or where that has
// none, the start directory's; one name met in two current directories is
// two files. The current directory is put back afterwards.
TEST_F(SiteTable, RelativeNamesFromTheCurrentDirectory) {
  temp_dir elsewhere;
  write_file(elsewhere / "own.sh", "[ own ]\n");
  write_file(elsewhere / "main.sh", "# another main.sh\n[ -n \"$x\" ]\n");
  stop_site_counting();
  paths = "+" + project.path() + "\n+" + elsewhere.path() + "\n";
  start(project.path());
  int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
  count_site("lib/util.sh", 2, "[ -f \"$1\" ]", outcome_true, elsewhere.path().c_str());
  count_site("own.sh", 1, "[ own ]", outcome_true, elsewhere.path().c_str());
  count_site("main.sh", 2, main_text, outcome_false, elsewhere.path().c_str());
  ASSERT_EQ(chdir(project.path().c_str()), 0);
  count_site("main.sh", 2, main_text, outcome_true, project.path().c_str());
  ASSERT_EQ(fchdir(back), 0);
  close(back);
  stop_site_counting();
  std::string text = run_coverage(run);
  EXPECT_NE(text.find("SF:" + (project / "lib/util.sh") + "\nBRDA:2,2,0,1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SF:" + (elsewhere / "own.sh") + "\nBRDA:1,0,0,1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SF:" + (elsewhere / "main.sh") + "\nBRDA:2,0,0,0\nBRDA:2,0,1,1\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("SF:" + (project / "main.sh") + "\nBRDA:2,0,0,1\nBRDA:2,0,1,0\n"), std::string::npos)
      << text;
}

// A forked child counts into a file of its own and leaves its parent's
// counts alone: each count is in exactly one file.
TEST_F(SiteTable, ForkedChildHasItsOwnFile) {
  count_site("main.sh", 2, main_text, outcome_true);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    count_site("main.sh", 2, main_text, outcome_false);
    count_site("main.sh", 2, second_text, outcome_true);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  count_site("main.sh", 2, main_text, outcome_true);
  stop_site_counting();
  EXPECT_EQ(site_files(run).size(), 2u);
  std::string text = run_coverage(run);
  EXPECT_NE(text.find("BRDA:2,0,0,2\nBRDA:2,0,1,1\nBRDA:2,15,0,1\nBRDA:2,15,1,0\n"), std::string::npos)
      << text;
}

// A process killed while it counts has left every count it made: they are
// in its file, not in its memory.
TEST_F(SiteTable, KilledProcessLeavesItsCounts) {
  stop_site_counting();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    site_counting settings = {run.c_str(), paths.c_str(), project.path().c_str()};
    if (start_site_counting(settings) != 0) _exit(1);
    for (int i = 0; i < 3; ++i) count_site("main.sh", 2, main_text, outcome_false);
    raise(SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_NE(run_coverage(run).find("BRDA:2,0,0,0\nBRDA:2,0,1,3\n"), std::string::npos);
}

// Under a file-size limit the counting stops instead of raising SIGXFSZ:
// below the first file's size nothing is counted; a little above it the
// sites known go on counting and new ones are lost.
TEST_F(SiteTable, FileSizeLimitStopsTheCounting) {
  for (rlim_t limit : {rlim_t{8192}, rlim_t{20000}}) {
    SCOPED_TRACE(limit);
    stop_site_counting();
    for (const std::string& name : site_files(run)) unlink((run + "/" + name).c_str());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit fsize = {limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) _exit(3);
      site_counting settings = {run.c_str(), paths.c_str(), project.path().c_str()};
      if (start_site_counting(settings) != 0) _exit(1);
      count_site("main.sh", 2, main_text, outcome_true);
      const std::string long_text(1000, 'x');
      for (int i = 0; i < 40; ++i)
        count_site("main.sh", 2, (long_text + std::to_string(i)).c_str(), outcome_true);
      count_site("main.sh", 2, main_text, outcome_true);
      errno = EDOM;
      count_site("main.sh", 2, "[ new ]", outcome_true);
      _exit(errno == EDOM ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = run_coverage(run);
    if (limit < 16384) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_NE(text.find("BRDA:2,0,0,2\n"), std::string::npos) << text;
      EXPECT_EQ(text.find("[ new ]"), std::string::npos);
    }
  }
}

// Thousands of sites with long texts: the file grows many times past its
// first size, the table of sites widens, and every count is read back.
TEST_F(SiteTable, GrowsWithManySites) {
  const int sites = 5000;
  std::string source;
  std::vector<std::string> texts;
  for (int i = 0; i < sites; ++i) {
    texts.push_back("[ \"$" + std::string(200, 'v') + std::to_string(i) + "\" ]");
    source += texts.back() + "\n";
  }
  write_file(project / "big.sh", source);
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < sites; ++i)
      count_site("big.sh", i + 1, texts[i].c_str(), i % 2 ? outcome_true : outcome_false);
  stop_site_counting();
  struct stat record;
  std::vector<std::string> files = site_files(run);
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(stat((run + "/" + files[0]).c_str(), &record), 0);
  EXPECT_GT(record.st_size, 1000000);
  std::string text = run_coverage(run);
  for (int i : {0, 1, 2500, sites - 1}) {
    std::string line = std::to_string(i + 1);
    std::string expected = i % 2 ? "BRDA:" + line + ",0,0,2\nBRDA:" + line + ",0,1,0\n"
                                 : "BRDA:" + line + ",0,0,0\nBRDA:" + line + ",0,1,2\n";
    EXPECT_NE(text.find(expected), std::string::npos) << i;
  }
  EXPECT_NE(text.find("BRF:10000\nBRH:5000\n"), std::string::npos);
}

// Hundreds of files, a test in each: the table of names widens, the site
// file names each, and each comes back as a file of its own.
TEST_F(SiteTable, GrowsWithManyFiles) {
  const int files = 300;
  for (int i = 0; i < files; ++i) {
    const std::string name = "lib/f" + std::to_string(i) + ".sh";
    write_file(project / name, "[ -n x ]\n");
    EXPECT_EQ(count_site(name.c_str(), 1, "[ -n x ]", outcome_true), 1) << name;
  }
  stop_site_counting();
  std::string text = run_coverage(run);
  size_t named = 0;
  for (size_t at = 0; (at = text.find("\nSF:", at)) != std::string::npos; ++at) ++named;
  EXPECT_EQ(named, static_cast<size_t>(files));
  for (int i : {0, 1, 150, files - 1})
    EXPECT_NE(text.find("SF:" + (project / ("lib/f" + std::to_string(i) + ".sh")) + "\nBRDA:1,0,0,1\n"),
              std::string::npos)
        << i;
}

// Without a directory to make its file in, every call of a file that
// counts is lost, and said so; the call goes on as if nothing happened,
// errno included. A file that does not count is no loss.
TEST_F(SiteTable, NoDirectoryLosesTheCounts) {
  stop_site_counting();
  const std::string missing = project / "gone";
  site_counting settings = {missing.c_str(), paths.c_str(), project.path().c_str()};
  ASSERT_EQ(start_site_counting(settings), 0);
  errno = ERANGE;
  EXPECT_EQ(count_site("main.sh", 2, main_text, outcome_true), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(count_site("main.sh", 3, "[ x == x ]", outcome_malformed), -1);
  EXPECT_EQ(count_site("vendor/other.sh", 1, "[ -z \"$y\" ]", outcome_true), 0);
  EXPECT_EQ(site_file_path(), nullptr);
}

// Site files the launcher meets that are cut short, damaged or
// none at all add what they can and nothing else.
TEST_F(SiteTable, DamagedSiteFilesAddWhatReads) {
  count_site("main.sh", 2, main_text, outcome_true);
  count_site("main.sh", 2, second_text, outcome_false);
  std::string made = site_file_path();
  stop_site_counting();
  int fd = open(made.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes(16384, '\0');
  ASSERT_EQ(read(fd, bytes.data(), bytes.size()), 16384);
  close(fd);
  unlink(made.c_str());
  // The first site's record ends where the second starts: find it by its text.
  size_t second = bytes.find(second_text);
  ASSERT_NE(second, std::string::npos);
  struct damage {
    std::string name;
    std::string bytes;
    bool first_site;
  };
  std::string bad_kind = bytes;
  bad_kind[second - 48 + 4] = 9;  // the second site record's kind
  const std::vector<damage> cases = {
      {"cut inside the second record", bytes.substr(0, second), true},
      {"cut inside the header", bytes.substr(0, 20), false},
      {"another magic", "not a site file" + bytes.substr(15), false},
      {"a record of an unknown kind", bad_kind, true},
  };
  for (const damage& d : cases) {
    SCOPED_TRACE(d.name);
    write_file(run + "/sites.1.0", d.bytes, 0600);
    std::string text = run_coverage(run);
    EXPECT_EQ(text.find("BRDA:2,0,0,1\n") != std::string::npos, d.first_site) << text;
    EXPECT_EQ(text.find("BRDA:2,15,"), std::string::npos) << text;
  }
}

}  // namespace
