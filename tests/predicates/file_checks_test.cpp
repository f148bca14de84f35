// The 22 unary letters on real fixtures: file types, set-id and sticky
// bits, size, access by the superuser, ownership by the effective ids,
// symbolic links, and the string checks.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "expect_run.h"
#include "fixtures.h"
#include "temp_dir.h"

namespace {

// Runs cond with one letter and operand after another and compares the exit status, 0 for true and
// 1 for false, with tables written out by hand. The file tests first build their files, links and
// devices in a temporary directory, then hand rows to expect_letters, which walks this list of
// letters. A letter added here is therefore expected to be false in each row that neither lists
// nor ignores it, and the missing-operand test picks it up too. Tests on the fixture class need
// root and are skipped without it; the string and operand tests have no such condition.
const std::string all_letters = "abcdefgkLhprsStuwxOGnz";

// One operand and the letters that must be true for it; every other letter
// must be false, except those in ignored (which depend on the machine).
struct fixture_case {
  std::string name;
  std::string path;
  // Looked up letter by letter, so the order does not matter, but case does: "s" is the size check
  // and "S" the socket check.
  std::string true_letters;
  // Empty by default, so a row of three fields has all 22 letters judged.
  std::string ignored = "";
};

// A row without ignored letters costs 43 runs: 21 letters twice and "-t" once. In the second form
// "x" is a non-empty string and so true, which leaves the result of the "-a" to the letter under
// test. For "aefrwsOGn", nine letters must give 0 and the other 13 must give 1.
void expect_letters(const fixture_case& c) {
  SCOPED_TRACE(c.name);
  for (char letter : all_letters) {
    if (c.ignored.find(letter) != std::string::npos) continue;
    int want = c.true_letters.find(letter) != std::string::npos ? 0 : 1;
    std::string op = std::string("-") + letter;
    expect_run({op, c.path}, want);
    // The same primary inside the grammar. "-t" takes no file name, so the
    // name would be left over there.
    if (letter != 't') expect_run({op, c.path, "-a", "x"}, want);
  }
}

// Owner root:root, then exactly the mode: in that order, since a change of
// owner clears the set-id bits.
void own_by_root(const std::string& path, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A fatal assertion leaves only the function it stands in, so each helper call is wrapped to stop
// the caller as well; otherwise later steps would work on a half-made fixture.
void make_file(const std::string& path, const std::string& content, mode_t mode) {
  ASSERT_NO_FATAL_FAILURE(write_file(path, content));
  ASSERT_NO_FATAL_FAILURE(own_by_root(path, mode));
}

// The mode given to mkdir is only provisional, as the umask can cut it and the chown comes after
// it; the chmod in own_by_root sets the final bits, sticky and set-gid included.
void make_dir(const std::string& path, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_NO_FATAL_FAILURE(own_by_root(path, mode));
}

class FileChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Giving files away with chown needs root, and so do rows such as mode 0000, where "-r" and
    // "-w" are expected to be true although no permission bit is set.
    if (geteuid() != 0) GTEST_SKIP() << "fixtures are owned by root and judged by the superuser rules";
  }
  // A new fixture object is made for each test, so tests do not share this directory and may reuse
  // names.
  temp_dir dir;
};

TEST_F(FileChecks, EveryLetterOnEveryKindOfFile) {
  const std::string d = dir.path();
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/regular", "data\n", 0644));
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/empty", "", 0644));
  ASSERT_NO_FATAL_FAILURE(make_dir(d + "/directory", 0755));
  // The targets are bare names, which the system resolves from the directory holding the link, not
  // from the working directory of the test.
  ASSERT_EQ(symlink("regular", (d + "/link").c_str()), 0);
  ASSERT_EQ(symlink("link", (d + "/link-to-link").c_str()), 0);
  ASSERT_EQ(symlink("directory", (d + "/link-to-directory").c_str()), 0);
  // Nothing named "nowhere" is ever created, so just the two link letters and "-n", which looks at
  // the string, are true.
  ASSERT_EQ(symlink("nowhere", (d + "/dangling").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(make_fifo(d + "/fifo"));
  ASSERT_NO_FATAL_FAILURE(own_by_root(d + "/fifo", 0644));
  ASSERT_NO_FATAL_FAILURE(make_socket(d + "/socket"));
  ASSERT_NO_FATAL_FAILURE(own_by_root(d + "/socket", 0644));
  // Both names lead to the same inode, so this row expects the same letters as the regular file,
  // without "L" or "h".
  ASSERT_EQ(link((d + "/regular").c_str(), (d + "/hard-link").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/set-uid", "x", 04755));
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/set-gid", "x", 02755));
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/sticky", "x", 01644));
  // Special bits without any permission bit: "u", "g" and "k" are true, while "x" must stay false
  // even for root.
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/all-special", "x", 07000));
  ASSERT_NO_FATAL_FAILURE(make_dir(d + "/sticky-directory", 01777));
  ASSERT_NO_FATAL_FAILURE(make_dir(d + "/set-gid-directory", 02755));
  ASSERT_NO_FATAL_FAILURE(make_fifo(d + "/set-uid-fifo"));
  ASSERT_NO_FATAL_FAILURE(own_by_root(d + "/set-uid-fifo", 04644));
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/mode-0000", "x", 0000));
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/mode-0077", "x", 0077));
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/mode-0644", "x", 0644));
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/mode-0001", "x", 0001));
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/mode-0010", "x", 0010));
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/mode-0100", "x", 0100));
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/mode-0666", "x", 0666));
  // Directories follow the same execute rule as files here: with no execute bit in any class, "-x"
  // is expected to be false for root too.
  ASSERT_NO_FATAL_FAILURE(make_dir(d + "/directory-0666", 0666));
  ASSERT_NO_FATAL_FAILURE(make_dir(d + "/directory-0000", 0000));
  ASSERT_NO_FATAL_FAILURE(make_file(d + "/sparse", "", 0644));
  // Growing the empty file writes no data. The size 4294967296 has 32 zero low bits, so a size cut
  // to 32 bits would read as 0 and turn "-s" false.
  ASSERT_EQ(truncate((d + "/sparse").c_str(), 1LL << 32), 0);

  // Directory sizes depend on the file system, so "-s" is not judged there.
  const std::vector<fixture_case> cases = {
      {"regular file", d + "/regular", "aefrwsOGn"},
      {"empty file", d + "/empty", "aefrwOGn"},
      {"directory", d + "/directory", "aedrwxOGn", "s"},
      {"symbolic link to a regular file", d + "/link", "aefLhrwsOGn"},
      {"symbolic link to a symbolic link", d + "/link-to-link", "aefLhrwsOGn"},
      {"symbolic link to a directory", d + "/link-to-directory", "aedLhrwxOGn", "s"},
      {"dangling symbolic link", d + "/dangling", "Lhn"},
      {"named pipe", d + "/fifo", "aeprwOGn"},
      {"socket", d + "/socket", "aeSrwOGn"},
      {"character device", "/dev/null", "aecrwn", "OG"},
      {"hard link", d + "/hard-link", "aefrwsOGn"},
      {"set-uid file", d + "/set-uid", "aefurwxsOGn"},
      {"set-gid file", d + "/set-gid", "aefgrwxsOGn"},
      {"sticky file", d + "/sticky", "aefkrwsOGn"},
      {"file with all three special bits", d + "/all-special", "aefugkrwsOGn"},
      {"sticky directory", d + "/sticky-directory", "aedkrwxOGn", "s"},
      {"set-gid directory", d + "/set-gid-directory", "aedgrwxOGn", "s"},
      {"set-uid named pipe", d + "/set-uid-fifo", "aepurwOGn"},
      {"mode 0000", d + "/mode-0000", "aefrwsOGn"},
      {"mode 0077", d + "/mode-0077", "aefrwxsOGn"},
      {"mode 0644", d + "/mode-0644", "aefrwsOGn"},
      {"mode 0001", d + "/mode-0001", "aefrwxsOGn"},
      {"mode 0010", d + "/mode-0010", "aefrwxsOGn"},
      {"mode 0100", d + "/mode-0100", "aefrwxsOGn"},
      {"mode 0666", d + "/mode-0666", "aefrwsOGn"},
      {"directory of mode 0666", d + "/directory-0666", "aedrwOGn", "s"},
      {"directory of mode 0000", d + "/directory-0000", "aedrwOGn", "s"},
      {"sparse file of 4 GiB", d + "/sparse", "aefrwsOGn"},
      {"empty operand", "", "z"},
      {"missing file", d + "/missing", "n"},
      {"missing directory on the way", d + "/missing/file", "n"},
      {"regular file used as a directory", d + "/regular/", "n"},
      {"relative name through the directory", d + "/directory/../regular", "aefrwsOGn"},
  };
  // The rows for missing paths list only "n", since a path that cannot be resolved still is a
  // non-empty string. "regular/" belongs to them because a trailing slash demands a directory.
  for (const auto& c : cases) expect_letters(c);
}

TEST_F(FileChecks, BlockDevice) {
  std::string path = dir / "block";
  // Containers often refuse device nodes even to root. Keeping this in a test of its own means
  // that such a refusal does not skip the other kinds of file.
  if (mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0)
    GTEST_SKIP() << "mknod of a block device is not allowed here";
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  expect_letters({"block device", path, "aebrwOGn"});
  ASSERT_EQ(symlink("block", (dir / "link-to-block").c_str()), 0);
  // The link adds just "L" and "h". "-s" must still be false: the link itself has a size, the five
  // bytes of "block", but the device it leads to is what counts.
  expect_letters({"symbolic link to a block device", dir / "link-to-block", "aebLhrwOGn"});
}

// "-O" and "-G" compare the owner with the effective ids, following links.
TEST_F(FileChecks, OwnershipByTheEffectiveIds) {
  struct owner_case {
    unsigned uid;
    unsigned gid;
    int owned;    // expected status of "-O"
    int grouped;  // expected status of "-G"
  };
  // All four combinations of matching and foreign owner and group, so neither check can pass by
  // reading the other's field. The statuses assume that cond runs with effective ids 0:0.
  const std::vector<owner_case> cases = {
      {0, 0, 0, 0},
      {12345, 0, 1, 0},
      {0, 23456, 0, 1},
      {12345, 23456, 1, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = dir / ("owned-" + std::to_string(n++));
    ASSERT_NO_FATAL_FAILURE(write_file(path, "x"));
    ASSERT_EQ(chown(path.c_str(), c.uid, c.gid), 0);
    std::string link = path + "-link";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    // The link's own owner must not matter: give it the opposite owners.
    ASSERT_EQ(lchown(link.c_str(), c.uid == 0 ? 12345 : 0, c.gid == 0 ? 23456 : 0), 0);
    SCOPED_TRACE("owner " + std::to_string(c.uid) + ":" + std::to_string(c.gid));
    expect_run({"-O", path}, c.owned);
    expect_run({"-G", path}, c.grouped);
    // In the row 12345:0 the link belongs to 0:23456. Judging the link itself would give 0 for
    // "-O" and 1 for "-G", the reverse of the expected 1 and 0.
    expect_run({"-O", link}, c.owned);
    expect_run({"-G", link}, c.grouped);
  }
  // With no file to compare, ownership is false; an empty name counts as a missing file.
  expect_run({"-O", dir / "missing"}, 1);
  expect_run({"-G", dir / "missing"}, 1);
  expect_run({"-O", ""}, 1);
  expect_run({"-G", ""}, 1);
}

TEST(StringChecks, OperandsThatLookLikeOperators) {
  struct string_case {
    std::vector<std::string> words;
    int status;
  };
  const std::vector<string_case> cases = {
      {{"-n", "x"}, 0},
      {{"-n", ""}, 1},
      {{"-z", ""}, 0},
      {{"-z", "x"}, 1},
      {{"-n", " "}, 0},
      {{"-z", " "}, 1},
      {{"-n", "-a"}, 0},
      {{"-n", "!"}, 0},
      {{"-z", "!"}, 1},
      {{"-n", ")"}, 0},
      {{"-n", "("}, 0},
      {{"-n", "-o"}, 0},
      {{"-n", "="}, 0},
      {{"-n", "-a", "-a", "-n", "-o"}, 0},
      {{"-z", "-a", "-o", "-n", ")"}, 0},
      {{"-z", "", "-a", "-n", ""}, 1},
      {{"(", "-n", ")", ")"}, 0},
      {{"!", "-z", "\n"}, 0},
  };
  // The word after "-n" or "-z" is taken as its operand whatever it looks like. In "-n -a -a -n
  // -o" the first "-a" is a string and the second joins two true checks, giving 0. In "( -n ) )"
  // the first ")" is the operand and the second closes the group.
  for (const auto& c : cases) expect_run(c.words, c.status);
}

// Every letter but "t" needs an operand; a missing one is reported before
// anything is looked up. "-t" falls back to standard output instead.
TEST(UnaryOperands, MissingOperand) {
  for (char letter : all_letters) {
    std::string op = std::string("-") + letter;
    SCOPED_TRACE(op);
    if (letter == 't') {
      // "x" is true, so "-t" decides. The expected 1 holds as long as the standard output of the
      // child is not a terminal.
      expect_run({"x", "-a", op}, 1);
      // The closing parenthesis must not be taken as an operand of "-t".
      expect_run({"(", op, ")"}, 1);
    } else {
      expect_run({"x", "-a", op}, 1, "cond: argument expected\n");
      // "/" is a non-empty string and already settles the "-o", yet the error must still appear:
      // the right side is checked for syntax even when its value is not needed.
      expect_run({"/", "-o", "!", op}, 1, "cond: argument expected\n");
      run_options bracket;
      // Called as "[", the program starts its message with that name, and the final "]" closes the
      // expression instead of serving as the missing operand.
      bracket.argv0 = "[";
      expect_run({"x", "-o", op, "]"}, 1, "[: argument expected\n", bracket);
    }
  }
}

}  // namespace
