// The counting of test sites in this process, as the tracing loadable
// counts inside a bash, into a real run's shared table, and what the
// launcher reads back from it: the names that count and those that do not,
// forked children counting into the same table, processes at once, a
// process killed while it counts, the file-size limit, a table grown far
// beyond its first size in one process and seen by another, a full table,
// and a damaged one.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "shared_run.h"
#include "temp_dir.h"
#include "trace/coverage/coverage.h"
#include "trace/coverage/run_sites.h"
#include "trace/coverage/tracefile.h"
#include "trace/loadable/site_table.h"
#include "written_tracefile.h"

namespace {

int finished(pid_t child) {
  int status = -1;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A project with scripts and a run whose counting starts as a run under
// the project would start it.
class SiteTable : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((project / "lib").c_str(), 0755);
    mkdir((project / "vendor").c_str(), 0755);
    write_file(project / "main.sh", "x=1\n[ -n \"$x\" ] && [ \"$x\" = 2 ]\n[ x == x ]\n");
    write_file(project / "lib/util.sh", "check() {\n  [ -f \"$1\" ]\n}\n");
    write_file(project / "vendor/other.sh", "[ -z \"$y\" ]\n");
    symlink("main.sh", (project / "link.sh").c_str());
    write_file(project / "odd\rname.sh", "[ x ]\n");
    paths = "+" + project.path() + "\n-" + (project / "vendor") + "\n";
    start();
  }
  void TearDown() override { stop_site_counting(); }

  void start(uint64_t arena_size = 0) {
    stop_site_counting();
    run = std::make_unique<shared_run>(paths, arena_size);
    run->start_counting(project.path());
  }

  temp_dir project;
  std::string paths;
  std::unique_ptr<shared_run> run;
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
    test_outcome outcome;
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
  EXPECT_EQ(run->tracefile(),
            "TN:\nSF:" + (project / "lib/util.sh") +
                "\n"
                "BRDA:2,2,0,1\nBRDA:2,2,1,0\nBRF:2\nBRH:1\nDA:2,1\nLF:1\nLH:1\nend_of_record\n"
                "TN:\nSF:" +
                abs_main +
                "\n"
                "BRDA:2,0,0,2\nBRDA:2,0,1,1\nBRDA:2,15,0,0\nBRDA:2,15,1,1\nBRDA:3,0,0,0\nBRDA:3,0,1,0\n"
                "#malformed:3,0,1\n"
                "BRF:6\nBRH:3\nDA:2,3\nDA:3,0\nLF:2\nLH:1\nend_of_record\n");
}

// A relative name is the current directory's file, or where that has
// none, the start directory's; one name met in two current directories is
// two files. The current directory is put back afterwards.
TEST_F(SiteTable, RelativeNamesFromTheCurrentDirectory) {
  temp_dir elsewhere;
  write_file(elsewhere / "own.sh", "[ own ]\n");
  write_file(elsewhere / "main.sh", "# another main.sh\n[ -n \"$x\" ]\n");
  paths = "+" + project.path() + "\n+" + elsewhere.path() + "\n";
  start();
  int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
  count_site("lib/util.sh", 2, "[ -f \"$1\" ]", outcome_true, elsewhere.path().c_str());
  count_site("own.sh", 1, "[ own ]", outcome_true, elsewhere.path().c_str());
  count_site("main.sh", 2, main_text, outcome_false, elsewhere.path().c_str());
  ASSERT_EQ(chdir(project.path().c_str()), 0);
  count_site("main.sh", 2, main_text, outcome_true, project.path().c_str());
  ASSERT_EQ(fchdir(back), 0);
  close(back);
  std::string text = run->tracefile();
  EXPECT_NE(text.find("SF:" + (project / "lib/util.sh") + "\nBRDA:2,2,0,1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SF:" + (elsewhere / "own.sh") + "\nBRDA:1,0,0,1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SF:" + (elsewhere / "main.sh") + "\nBRDA:2,0,0,0\nBRDA:2,0,1,1\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("SF:" + (project / "main.sh") + "\nBRDA:2,0,0,1\nBRDA:2,0,1,0\n"), std::string::npos)
      << text;
}

// A forked child counts into the same table, with what its parent knew:
// the site both count, and one only the child met and the parent meets
// after it, are one entry each, their counts added up.
TEST_F(SiteTable, ForkedChildCountsIntoTheSameTable) {
  count_site("main.sh", 2, main_text, outcome_true);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    count_site("main.sh", 2, main_text, outcome_false);
    count_site("main.sh", 2, second_text, outcome_true);
    _exit(0);
  }
  ASSERT_EQ(finished(child), 0);
  count_site("main.sh", 2, main_text, outcome_true);
  count_site("main.sh", 2, second_text, outcome_false);
  EXPECT_NE(run->tracefile().find("BRDA:2,0,0,2\nBRDA:2,0,1,1\nBRDA:2,15,0,1\nBRDA:2,15,1,1\n"),
            std::string::npos)
      << run->tracefile();
}

// Processes that count at once, each its own bash attached to the run,
// the same sites and new ones: every count is there, however their entries
// met in the table.
TEST_F(SiteTable, ProcessesAtOnceLoseNothing) {
  const int processes = 8, sites = 200, rounds = 20;
  std::string source;
  for (int i = 0; i < sites; ++i) source += "[ -n \"$v" + std::to_string(i) + "\" ]\n";
  write_file(project / "many.sh", source);
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t child = fork();
    if (child == 0) {
      stop_site_counting();
      shared_run* shared = run.get();
      site_space own;
      if (attach_run(shared->handle().c_str(), &own) == nullptr) _exit(3);
      site_counting settings = {paths.c_str(), project.path().c_str(), &own};
      if (start_site_counting(settings) != 0) _exit(4);
      for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < sites; ++i) {
          const std::string text = "[ -n \"$v" + std::to_string(i) + "\" ]";
          if (count_site("many.sh", i + 1, text.c_str(), outcome_true) != 1) _exit(5);
        }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) EXPECT_EQ(finished(child), 0);
  const std::string text = run->tracefile();
  for (int i : {0, 1, sites / 2, sites - 1}) {
    const std::string line = std::to_string(i + 1);
    EXPECT_NE(text.find("BRDA:" + line + ",0,0," + std::to_string(processes * rounds) + "\n"),
              std::string::npos)
        << i;
  }
  EXPECT_NE(text.find("BRF:" + std::to_string(2 * sites) + "\n"), std::string::npos) << text;
}

// A process killed while it counts has left every count it made: they are
// in the table, not in its memory.
TEST_F(SiteTable, KilledProcessLeavesItsCounts) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < 3; ++i) count_site("main.sh", 2, main_text, outcome_false);
    raise(SIGKILL);
    _exit(2);
  }
  EXPECT_EQ(finished(child), 128 + SIGKILL);
  EXPECT_NE(run->tracefile().find("BRDA:2,0,0,0\nBRDA:2,0,1,3\n"), std::string::npos);
}

// A file-size limit changes nothing: the table is memory, and nothing
// raises SIGXFSZ; errno stays as the call left it.
TEST_F(SiteTable, FileSizeLimitChangesNothing) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit fsize = {1, 1};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) _exit(3);
    const std::string long_text(1000, 'x');
    for (int i = 0; i < 400; ++i)
      if (count_site("main.sh", 2, (long_text + std::to_string(i)).c_str(), outcome_true) != 1) _exit(5);
    errno = EDOM;
    count_site("main.sh", 2, "[ new ]", outcome_true);
    _exit(errno == EDOM ? 0 : 4);
  }
  EXPECT_EQ(finished(child), 0);
  const std::string text = run->tracefile();
  EXPECT_NE(text.find("BRF:802\n"), std::string::npos) << text.substr(text.size() - 200);
}

// Thousands of sites with long texts: the arena grows many times past the
// part this process mapped first, the table of sites widens, and every
// count is read back. A forked child then adds as many again, and this
// process, whose mapping the child's growth left as it was, finds them.
TEST_F(SiteTable, GrowsWithManySites) {
  const int sites = 5000;
  std::string source;
  std::vector<std::string> texts;
  for (int i = 0; i < 2 * sites; ++i) {
    texts.push_back("[ \"$" + std::string(200, 'v') + std::to_string(i) + "\" ]");
    source += texts.back() + "\n";
  }
  write_file(project / "big.sh", source);
  const size_t first = run->space()->mapped;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < sites; ++i)
      ASSERT_EQ(count_site("big.sh", i + 1, texts[i].c_str(), i % 2 ? outcome_true : outcome_false), 1) << i;
  EXPECT_GT(run->space()->mapped, 4 * first);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = sites; i < 2 * sites; ++i)
      if (count_site("big.sh", i + 1, texts[i].c_str(), outcome_true) != 1) _exit(5);
    _exit(0);
  }
  ASSERT_EQ(finished(child), 0);
  stop_site_counting();
  site_space* space = run->space();
  const size_t before = space->mapped;
  run->start_counting(project.path());  // without the sites this process knew
  for (int i = sites; i < 2 * sites; ++i)
    ASSERT_EQ(count_site("big.sh", i + 1, texts[i].c_str(), outcome_false), 1) << i;
  EXPECT_GT(space->mapped, before);
  std::string text = run->tracefile();
  for (int i : {0, 1, 2500, sites - 1}) {
    std::string line = std::to_string(i + 1);
    std::string expected = i % 2 ? "BRDA:" + line + ",0,0,2\nBRDA:" + line + ",0,1,0\n"
                                 : "BRDA:" + line + ",0,0,0\nBRDA:" + line + ",0,1,2\n";
    EXPECT_NE(text.find(expected), std::string::npos) << i;
  }
  const std::string last = std::to_string(2 * sites);
  EXPECT_NE(text.find("BRDA:" + last + ",0,0,1\nBRDA:" + last + ",0,1,1\n"), std::string::npos);
  EXPECT_NE(text.find("BRF:20000\nBRH:15000\n"), std::string::npos);
}

// Hundreds of files, a test in each: the table of names widens, and each
// comes back as a file of its own.
TEST_F(SiteTable, GrowsWithManyFiles) {
  const int files = 300;
  for (int i = 0; i < files; ++i) {
    const std::string name = "lib/f" + std::to_string(i) + ".sh";
    write_file(project / name, "[ -n x ]\n");
    EXPECT_EQ(count_site(name.c_str(), 1, "[ -n x ]", outcome_true), 1) << name;
  }
  std::string text = run->tracefile();
  size_t named = 0;
  for (size_t at = 0; (at = text.find("\nSF:", at)) != std::string::npos; ++at) ++named;
  EXPECT_EQ(named, static_cast<size_t>(files));
  for (int i : {0, 1, 150, files - 1})
    EXPECT_NE(text.find("SF:" + (project / ("lib/f" + std::to_string(i) + ".sh")) + "\nBRDA:1,0,0,1\n"),
              std::string::npos)
        << i;
}

// A table with no room left loses the calls of new sites, and says so;
// the sites it holds go on counting, and the call goes on as if nothing
// happened, errno included. A file that does not count is no loss.
TEST_F(SiteTable, FullTableLosesNewSites) {
  start(4096);
  EXPECT_EQ(count_site("main.sh", 2, main_text, outcome_true), 1);
  const std::string long_text(400, 'y');
  int counted = 0, lost = 0;
  for (int i = 0; i < 20; ++i) {
    int c = count_site("main.sh", 2, (long_text + std::to_string(i)).c_str(), outcome_true);
    counted += c == 1;
    lost += c == -1;
  }
  EXPECT_GT(counted, 0);
  EXPECT_EQ(counted + lost, 20);
  EXPECT_GT(lost, 0);
  errno = ERANGE;
  EXPECT_EQ(count_site("main.sh", 2, (long_text + "new").c_str(), outcome_malformed), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(count_site("main.sh", 2, main_text, outcome_false), 1);
  EXPECT_EQ(count_site("main.sh", 2, (long_text + "0").c_str(), outcome_false), 1);
  EXPECT_EQ(count_site("vendor/other.sh", 1, "[ -z \"$y\" ]", outcome_true), 0);
  EXPECT_NE(run->tracefile().find("BRDA:2,0,0,1\nBRDA:2,0,1,1\n"), std::string::npos);
}

// A table that some process of the user wrote garbage into (an entry that
// does not end where its lengths say, a chain that loops, a head beyond
// the arena) adds what reads and nothing else.
TEST_F(SiteTable, DamagedTableAddsWhatReads) {
  count_site("main.sh", 2, main_text, outcome_true);
  count_site("main.sh", 2, second_text, outcome_false);
  site_space* space = run->space();
  const uint32_t count = space->head->bucket_count;
  std::vector<uint32_t> buckets(space->buckets, space->buckets + count);
  const size_t used = space->head->used;
  struct damage {
    std::string name;
    bool first_site, second_site;
  };
  // Where each entry is, and whether the first lies behind the second in
  // one bucket's chain (a damaged second then hides it too).
  uint32_t first_at = 0, second_at = 0;
  bool first_behind_second = false, one_bucket = false;
  size_t second_bucket = 0;
  for (size_t k = 0; k < buckets.size(); ++k) {
    bool after_second = false, has_first = false, has_second = false;
    for (uint32_t at = buckets[k]; at != 0;) {
      const auto* entry = reinterpret_cast<const shared_site*>(space->arena + uint64_t{at} * 8);
      const bool is_second = strstr(reinterpret_cast<const char*>(entry + 1) + entry->path_length + 1, "= 2");
      (is_second ? second_at : first_at) = at;
      if (!is_second && after_second) first_behind_second = true;
      after_second = after_second || is_second;
      has_first = has_first || !is_second;
      has_second = has_second || is_second;
      at = entry->next;
    }
    if (has_second) second_bucket = k;
    one_bucket = one_bucket || (has_first && has_second);
  }
  ASSERT_NE(first_at, 0u);
  ASSERT_NE(second_at, 0u);
  const bool hidden = first_behind_second;
  const bool cut_hides_first = first_at > second_at;
  const std::vector<damage> cases = {
      {"whole", true, true},
      {"the second's text without its end", !hidden, false},
      {"the second's chain loops", !hidden, true},
      {"a head beyond the arena", !one_bucket, false},
      {"the arena cut inside the second", !hidden && !cut_hides_first, false},
  };
  for (const damage& d : cases) {
    SCOPED_TRACE(d.name);
    // A copy of the arena, 8-byte aligned, damaged as the case says.
    std::vector<uint64_t> words((used + 7) / 8 + 1);
    memcpy(words.data(), space->arena, used);
    char* arena = reinterpret_cast<char*>(words.data());
    std::vector<uint32_t> heads = buckets;
    auto* second = reinterpret_cast<shared_site*>(arena + uint64_t{second_at} * 8);
    uint64_t bytes = used;
    if (d.name == "the second's text without its end") second->text_length += 3;
    if (d.name == "the second's chain loops") second->next = second_at;
    if (d.name == "a head beyond the arena") heads[second_bucket] = static_cast<uint32_t>(used / 8 + 100);
    if (d.name == "the arena cut inside the second")
      bytes = uint64_t{second_at} * 8 + sizeof(shared_site) + 4;
    coverage c{};
    const sites_image image = {heads.data(), count, arena, bytes};
    ASSERT_EQ(add_run_sites(&c, image), 0);
    fold_coverage(&c);
    std::string text = written_tracefile(c);
    release_coverage(&c);
    EXPECT_EQ(text.find("BRDA:2,0,0,1\n") != std::string::npos, d.first_site) << text;
    EXPECT_EQ(text.find("BRDA:2,15,0,0\nBRDA:2,15,1,1\n") != std::string::npos, d.second_site) << text;
  }
}

}  // namespace
