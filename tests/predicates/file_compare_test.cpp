// "-nt", "-ot" and "-ef" on real files: modification times to the
// nanosecond, files that cannot be looked up, links and same-file checks.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "expect_run.h"
#include "fixtures.h"
#include "temp_dir.h"

namespace {

// Runs the program on real files and compares its exit status, 0 for true and 1 for false. In the
// time tests a file first gets its content, then an exact modification time, and only then do the
// expectations run. FileTimes holds the directory, the two paths and a flag telling that a time
// could not be stored, which matters only where the result hangs on exact times. SameFile needs no
// times and builds its links inside its one test.
struct stamp {
  long long sec;
  long nsec;
};

class FileTimes : public ::testing::Test {
 protected:
  // Two files with the given modification times; sets times_not_kept when
  // the file system cannot keep one of them exactly.
  void make_pair(stamp left, stamp right) {
    // Content goes in before the times are set, since a later write would move the modification
    // time. A failure here returns only from make_pair, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE too.
    ASSERT_NO_FATAL_FAILURE(write_file(left_path, "l"));
    ASSERT_NO_FATAL_FAILURE(write_file(right_path, "r"));
    // The flag is only ever raised here, so a caller that loops has to clear it. When the left
    // time fails, the right one is not set at all.
    if (!set_mtime(left_path, left.sec, left.nsec) || !set_mtime(right_path, right.sec, right.nsec))
      times_not_kept = true;
  }
  temp_dir dir;
  // Both paths are built from dir, so dir must stay declared before them.
  std::string left_path = dir / "left";
  std::string right_path = dir / "right";
  bool times_not_kept = false;
};

TEST_F(FileTimes, NanosecondsDecide) {
  struct time_case {
    stamp left;
    stamp right;
    int order;  // sign of left - right
  };
  // Seconds outrank nanoseconds: 1001.000000000 is newer than 1000.999999999 although its
  // nanosecond part is smaller. Nanoseconds count forward before the epoch as well, so {-1,
  // 500000000} is half a second before it and newer than {-1, 0}.
  const std::vector<time_case> cases = {
      {{1000, 500000000}, {1000, 0}, 1},
      {{1000, 1}, {1000, 0}, 1},
      {{1000, 999999999}, {1000, 999999998}, 1},
      {{1001, 0}, {1000, 999999999}, 1},
      {{1000, 0}, {1001, 0}, -1},
      {{1000, 123456789}, {1000, 123456789}, 0},
      {{1000, 0}, {1000, 0}, 0},
      {{0, 0}, {0, 1}, -1},
      {{1700000000, 250000000}, {1700000000, 750000000}, -1},
      // Beyond the range of a 32-bit count of seconds.
      {{8589934592LL, 0}, {1, 0}, 1},
      {{8589934592LL, 5}, {8589934592LL, 4}, 1},
      // Before the epoch.
      {{-100, 0}, {100, 0}, -1},
      {{-1, 500000000}, {-1, 0}, 1},
  };
  std::string not_run;
  for (const auto& c : cases) {
    times_not_kept = false;
    ASSERT_NO_FATAL_FAILURE(make_pair(c.left, c.right));
    const std::string times = std::to_string(c.left.sec) + "." + std::to_string(c.left.nsec) + " vs " +
                              std::to_string(c.right.sec) + "." + std::to_string(c.right.nsec);
    SCOPED_TRACE(times);
    // A time that was rounded or refused could turn the expected order around, so the case is
    // noted and the remaining ones still run.
    if (times_not_kept) {
      not_run += (not_run.empty() ? "" : ", ") + times;
      continue;
    }
    // Order 1 expects statuses 0, 1, 1, 0 from these four runs, order -1 expects 1, 0, 0, 1, and
    // order 0 expects 1 from all four, since equal times are neither newer nor older.
    expect_run({left_path, "-nt", right_path}, c.order > 0 ? 0 : 1);
    expect_run({left_path, "-ot", right_path}, c.order < 0 ? 0 : 1);
    expect_run({right_path, "-nt", left_path}, c.order < 0 ? 0 : 1);
    expect_run({right_path, "-ot", left_path}, c.order > 0 ? 0 : 1);
  }
  // GTEST_SKIP returns from the test, so it has to wait until the loop has run every case it can.
  if (!not_run.empty())
    GTEST_SKIP() << "the file system cannot keep these times, so their cases did not run: " << not_run;
}

TEST_F(FileTimes, SameFileIsNeitherNewerNorOlder) {
  // times_not_kept needs no check: both operands are one file, so the times agree whatever was
  // stored.
  ASSERT_NO_FATAL_FAILURE(make_pair({1000, 5}, {1000, 5}));
  expect_run({left_path, "-nt", left_path}, 1);
  expect_run({left_path, "-ot", left_path}, 1);
}

// Names that cannot be looked up make both comparisons false, whichever
// side they stand on and whatever the other side is.
TEST_F(FileTimes, MissingFilesOnEitherSide) {
  ASSERT_NO_FATAL_FAILURE(make_pair({1000, 0}, {2000, 0}));
  std::string missing = dir / "missing";
  std::string dangling = dir / "dangling";
  ASSERT_EQ(symlink("nowhere", dangling.c_str()), 0);
  // left_path is a regular file, so a trailing slash makes its lookup fail although the file
  // exists.
  const std::vector<std::string> absent = {missing, "", dangling, left_path + "/"};
  for (const auto& name : absent) {
    SCOPED_TRACE(describe_args({name}));
    for (const auto& op : {"-nt", "-ot"}) {
      expect_run({name, op, left_path}, 1);
      expect_run({left_path, op, name}, 1);
      expect_run({name, op, right_path}, 1);
      expect_run({right_path, op, name}, 1);
      expect_run({name, op, name}, 1);
    }
  }
  // The cursor moves past a failed comparison: nothing is left over.
  expect_run({missing, "-nt", right_path, "-o", "x"}, 0);
  expect_run({"x", "-a", right_path, "-ot", missing}, 1);
  // A failed lookup counts as plain false, not as an error, so "!" turns it into status 0.
  expect_run({"!", missing, "-nt", right_path}, 0);
  expect_run({"!", left_path, "-ot", missing}, 0);
}

// Times are those of the file a link points to, not of the link itself.
TEST_F(FileTimes, SymbolicLinksAreFollowed) {
  ASSERT_NO_FATAL_FAILURE(make_pair({2000, 700}, {2000, 600}));
  std::string link = dir / "link";
  ASSERT_EQ(symlink("left", link.c_str()), 0);
  // The link itself gets second 1, far older than right. Reading the link's own time would make
  // the first expectation below fail, while its target is 100 nanoseconds newer than right.
  if (!set_mtime(link, 1, 0, false)) GTEST_SKIP() << "cannot set the time of a symbolic link here";
  expect_run({link, "-nt", right_path}, 0);
  expect_run({link, "-ot", right_path}, 1);
  expect_run({right_path, "-ot", link}, 0);
  // Link and target give the same time, so neither is newer.
  expect_run({link, "-nt", left_path}, 1);
  expect_run({link, "-ot", left_path}, 1);
}

TEST_F(FileTimes, DirectoriesAndOtherTypes) {
  std::string sub = dir / "sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string fifo = dir / "fifo";
  ASSERT_NO_FATAL_FAILURE(make_fifo(fifo));
  // The directory is one nanosecond newer than the FIFO. Nothing may be created inside sub after
  // this, as a new entry would change its time.
  if (!set_mtime(sub, 5000, 2) || !set_mtime(fifo, 5000, 1)) GTEST_SKIP() << "cannot set times here";
  expect_run({sub, "-nt", fifo}, 0);
  expect_run({fifo, "-ot", sub}, 0);
  expect_run({sub, "-ot", fifo}, 1);
}

TEST_F(FileTimes, InsideTheGrammarAndTheBracketForm) {
  ASSERT_NO_FATAL_FAILURE(make_pair({3000, 2}, {3000, 1}));
  // Left is newer by one nanosecond, so both halves of the "-a" hold.
  expect_run({left_path, "-nt", right_path, "-a", right_path, "-ot", left_path}, 0);
  expect_run({"(", left_path, "-ot", right_path, ")"}, 1);
  run_options bracket;
  // With this name the last word must be "]", which closes the expression and is not an operand.
  bracket.argv0 = "[";
  expect_run({left_path, "-nt", right_path, "]"}, 0, "", bracket);
  expect_run({left_path, "-ot", right_path, "]"}, 1, "", bracket);
}

class SameFile : public ::testing::Test {
 protected:
  temp_dir dir;
};

TEST_F(SameFile, LinksNamesAndDistinctFiles) {
  const std::string d = dir.path();
  ASSERT_NO_FATAL_FAILURE(write_file(d + "/file", "same content"));
  ASSERT_NO_FATAL_FAILURE(write_file(d + "/copy", "same content"));
  // A hard link is a second name for the same inode, while "copy" has equal content in an inode of
  // its own, so comparing content would wrongly match it.
  ASSERT_EQ(link((d + "/file").c_str(), (d + "/hard").c_str()), 0);
  // Relative targets are resolved from the directory holding the link, so the bare name is enough.
  ASSERT_EQ(symlink("file", (d + "/soft").c_str()), 0);
  ASSERT_EQ(symlink("soft", (d + "/soft-to-soft").c_str()), 0);
  ASSERT_EQ(symlink("hard", (d + "/soft-to-hard").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (d + "/dangling").c_str()), 0);
  ASSERT_EQ(mkdir((d + "/sub").c_str(), 0755), 0);
  struct same_case {
    std::string left;
    std::string right;
    int status;
  };
  // Status 0 needs both lookups to succeed and reach one file. That is why a missing or dangling
  // name does not even match itself, while "sub/../file" matches "file".
  const std::vector<same_case> cases = {
      {d + "/file", d + "/hard", 0},
      {d + "/hard", d + "/file", 0},
      {d + "/file", d + "/file", 0},
      {d + "/file", d + "/soft", 0},
      {d + "/soft", d + "/file", 0},
      {d + "/soft-to-soft", d + "/hard", 0},
      {d + "/soft-to-hard", d + "/soft", 0},
      {d + "/file", d + "/sub/../file", 0},
      {d + "/sub", d + "/sub/.", 0},
      {d, d + "/sub/..", 0},
      {"/dev/null", "/dev/null", 0},
      {d + "/file", d + "/copy", 1},
      {d + "/file", d + "/sub", 1},
      {d + "/file", "/dev/null", 1},
      {d + "/file", d + "/missing", 1},
      {d + "/missing", d + "/file", 1},
      {d + "/missing", d + "/missing", 1},
      {d + "/dangling", d + "/dangling", 1},
      {d + "/dangling", d + "/file", 1},
      {d + "/file", "", 1},
      {"", d + "/file", 1},
      {"", "", 1},
      {d + "/file/", d + "/file", 1},
  };
  for (const auto& c : cases) expect_run({c.left, "-ef", c.right}, c.status);
  // Inside the grammar: the cursor moves past a failed lookup as well.
  expect_run({d + "/missing", "-ef", d + "/file", "-o", "x"}, 0);
  expect_run({"!", d + "/file", "-ef", d + "/copy"}, 0);
  // The first half holds, but soft leads to file and not to copy, so the whole is false.
  expect_run({d + "/file", "-ef", d + "/hard", "-a", d + "/soft", "-ef", d + "/copy"}, 1);
}

}  // namespace
