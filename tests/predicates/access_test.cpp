// "-r", "-w", "-x", "-O" and "-G" for an ordinary user: the child drops to
// chosen real, effective and supplementary ids before exec, so exactly one
// class of permission bits (owner, group or other) must decide, with
// supplementary lists from none to the longest the system allows. Also the
// superuser rules, as root.
#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "emulator.h"
#include "expect_run.h"
#include "fixtures.h"
#include "temp_dir.h"

namespace {

constexpr unsigned user = 12345;        // the ordinary user the child becomes
constexpr unsigned other_user = 54321;  // owns the files the child does not own
constexpr unsigned file_group = 23456;  // the group of every fixture
constexpr unsigned group_a = 34567;     // groups that are not the file's
constexpr unsigned group_b = 45678;

struct identity {
  unsigned real_gid;
  unsigned effective_gid;
  std::vector<unsigned> groups;
};

const identity outsider = {group_a, group_a, {}};
const identity by_real_gid = {file_group, group_a, {}};
const identity by_effective_gid = {group_a, file_group, {}};
const identity by_supplementary = {group_a, group_a, {file_group}};
const identity by_one_of_many = {group_a, group_a, {group_b, file_group, 11111}};
const identity in_every_way = {file_group, file_group, {file_group}};

// Expected status for each of -r, -w, -x in that order ("0" true, "1" false).
struct access_case {
  std::string name;
  unsigned owner;
  mode_t mode;
  identity ids;
  std::string rwx;
};

// A run as the ordinary user with the given groups.
run_options as_user(const identity& ids) {
  run_options options;
  options.ids = run_ids{user, user, ids.real_gid, ids.effective_gid, ids.groups};
  return options;
}

class AccessClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "changing to another user and group needs root";
    // Stop at once, with the reason, when no case could run at all.
    run_result probe = run_cond({"x"}, as_user(outsider));
    ASSERT_EQ(probe.child_error, "") << "the child cannot run cond as uid " << user;
  }
  // A file owned by owner:file_group with the mode; the directory is
  // reachable by everyone, so only the mode bits decide.
  std::string make_fixture(const std::string& name, unsigned owner, mode_t mode, bool directory = false) {
    std::string path = dir / name;
    if (directory)
      EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    else
      write_file(path, "content");
    EXPECT_EQ(chown(path.c_str(), owner, file_group), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    return path;
  }
  // Runs "-r", "-w" and "-x" on the path as the case's user.
  void expect_access(const access_case& c, const std::string& path) {
    SCOPED_TRACE(c.name);
    const char* letters[] = {"-r", "-w", "-x"};
    for (int i = 0; i < 3; ++i) {
      int want = c.rwx[static_cast<size_t>(i)] == '0' ? 0 : 1;
      expect_run({letters[i], path}, want, "", as_user(c.ids));
    }
  }
  temp_dir dir;
};

TEST_F(AccessClasses, OneClassOfBitsDecides) {
  const std::vector<access_case> cases = {
      // Owner: judged by the owner bits alone.
      {"owner, mode 0077", user, 0077, in_every_way, "111"},
      {"owner, mode 0700", user, 0700, outsider, "000"},
      {"owner, mode 0400", user, 0400, outsider, "011"},
      {"owner, mode 0200", user, 0200, outsider, "101"},
      {"owner, mode 0100", user, 0100, outsider, "110"},
      {"owner, mode 0477", user, 0477, in_every_way, "011"},
      {"owner, mode 0007", user, 0007, outsider, "111"},
      // Group through the real gid.
      {"real gid, mode 0070", other_user, 0070, by_real_gid, "000"},
      {"real gid, mode 0707", other_user, 0707, by_real_gid, "111"},
      {"real gid, mode 0040", other_user, 0040, by_real_gid, "011"},
      {"real gid, mode 0010", other_user, 0010, by_real_gid, "110"},
      // Group through the effective gid.
      {"effective gid, mode 0070", other_user, 0070, by_effective_gid, "000"},
      {"effective gid, mode 0707", other_user, 0707, by_effective_gid, "111"},
      {"effective gid, mode 0020", other_user, 0020, by_effective_gid, "101"},
      // Group through a supplementary group: the group bits decide.
      {"supplementary group, mode 0070", other_user, 0070, by_supplementary, "000"},
      {"supplementary group, mode 0707", other_user, 0707, by_supplementary, "111"},
      {"supplementary group, mode 0050", other_user, 0050, by_supplementary, "010"},
      {"one of several supplementary groups, mode 0060", other_user, 0060, by_one_of_many, "001"},
      {"one of several supplementary groups, mode 0007", other_user, 0007, by_one_of_many, "111"},
      // Other.
      {"other, mode 0007", other_user, 0007, outsider, "000"},
      {"other, mode 0770", other_user, 0770, outsider, "111"},
      {"other, mode 0004", other_user, 0004, outsider, "011"},
      {"other, mode 0001", other_user, 0001, outsider, "110"},
      {"other, unrelated supplementary groups", other_user, 0073, {group_a, group_a, {group_b}}, "100"},
      {"other, mode 0000", other_user, 0000, outsider, "111"},
  };
  int n = 0;
  for (const auto& c : cases) expect_access(c, make_fixture("f" + std::to_string(n++), c.owner, c.mode));
}

TEST_F(AccessClasses, DirectoriesAndLinks) {
  std::string sub = make_fixture("sub", other_user, 0701, true);
  expect_access({"other, directory 0701", other_user, 0701, outsider, "110"}, sub);
  expect_access({"group, directory 0701", other_user, 0701, by_supplementary, "111"}, sub);
  std::string target = make_fixture("target", other_user, 0060);
  std::string link = dir / "link";
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), user, group_a), 0);
  // The file a link points to is judged, not the link.
  expect_access({"link to a group-writable file", other_user, 0060, by_supplementary, "001"}, link);
  expect_access({"link to a file of another owner", other_user, 0060, outsider, "111"}, link);
}

TEST_F(AccessClasses, MissingFilesAreDenied) {
  for (const std::string& name : {dir / "missing", std::string(), dir / "missing/x"})
    expect_access({"missing " + name, 0, 0, in_every_way, "111"}, name);
}

// The supplementary list as long as the system allows and as short as none:
// wherever the file's group stands in it, the group bits decide, and without
// it the other bits do. The lengths take in both sides of the 32 groups the
// program keeps without the heap.
TEST_F(AccessClasses, SupplementaryListsOfEveryLength) {
  const long longest = sysconf(_SC_NGROUPS_MAX);
  ASSERT_GE(longest, 33);
  std::string path = make_fixture("group-rw", other_user, 0064);  // group rw-, other r--
  enum place { absent, first, last };
  for (long length : {0L, 1L, 32L, 33L, 2000L, longest}) {
    for (place where : {absent, first, last}) {
      if (length == 0 && where != absent) continue;
      std::vector<unsigned> groups;
      for (long i = 0; i < length; ++i) groups.push_back(60000 + static_cast<unsigned>(i));
      if (where == first) groups.front() = file_group;
      if (where == last) groups.back() = file_group;
      const char* names[] = {"absent", "first", "last"};
      std::string name = std::to_string(length) + " supplementary groups, the file's " + names[where];
      expect_access({name, other_user, 0064, {group_a, group_a, groups}, where == absent ? "011" : "001"},
                    path);
    }
  }
}

// A list that does not fit into the data limit: the run says that memory is
// exhausted instead of answering without the groups it could not hold.
TEST_F(AccessClasses, SupplementaryListBeyondTheDataLimit) {
#ifdef COND_BINARY_SANITIZED
  GTEST_SKIP() << "a sanitized binary maps its shadow memory under any data limit";
#endif
  if (const std::string why = limit_not_applied(RLIMIT_DATA); !why.empty()) GTEST_SKIP() << why;
  constexpr rlim_t limit = 256 * 1024;
  const long longest = sysconf(_SC_NGROUPS_MAX);
  if (static_cast<rlim_t>(longest) * sizeof(gid_t) < limit)
    GTEST_SKIP() << "the longest supplementary list is shorter than " << limit << " bytes here";
  std::string path = make_fixture("group-only", other_user, 0060);
  std::vector<unsigned> groups;
  for (long i = 0; i < longest; ++i) groups.push_back(60000 + static_cast<unsigned>(i));
  groups.back() = file_group;
  run_options options = as_user({group_a, group_a, groups});
  options.in_child = [] {
    struct rlimit data = {limit, limit};
    if (setrlimit(RLIMIT_DATA, &data) != 0) fail_child_setup("setrlimit");
  };
  for (const char* letter : {"-r", "-w", "-x"})
    expect_run({letter, path}, 1, "cond: memory exhausted\n", options);
  // A check that needs no group list is answered under the same limit.
  expect_run({"-e", path}, 0, "", options);
}

// "-O" compares with the effective uid, "-G" with the effective gid only:
// the real gid and supplementary groups do not make a file "-G".
TEST_F(AccessClasses, OwnershipChecksUseTheEffectiveIdsOnly) {
  std::string mine = make_fixture("mine", user, 0644);
  std::string theirs = make_fixture("theirs", other_user, 0644);
  struct owner_case {
    std::string name;
    std::string path;
    identity ids;
    int owned;
    int grouped;
  };
  const std::vector<owner_case> cases = {
      {"own file, effective gid is the file's", mine, by_effective_gid, 0, 0},
      {"own file, only the real gid is the file's", mine, by_real_gid, 0, 1},
      {"own file, only a supplementary group is the file's", mine, by_supplementary, 0, 1},
      {"other's file, effective gid is the file's", theirs, by_effective_gid, 1, 0},
      {"other's file, no group of the file", theirs, outsider, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run({"-O", c.path}, c.owned, "", as_user(c.ids));
    expect_run({"-G", c.path}, c.grouped, "", as_user(c.ids));
  }
}

// Only the effective uid counts, for choosing the owner class and for the
// superuser rules: a real uid of the owner or of root grants nothing.
TEST_F(AccessClasses, EffectiveUidDecidesNotTheRealOne) {
  std::string of_effective = make_fixture("of-effective", user, 0700);
  std::string of_real = make_fixture("of-real", other_user, 0700);
  std::string locked = make_fixture("locked", 0, 0000);
  struct uid_case {
    std::string name;
    unsigned real_uid;
    std::vector<std::string> words;
    int status;
  };
  const std::vector<uid_case> cases = {
      {"owner by the effective uid", other_user, {"-r", of_effective}, 0},
      {"owner by the effective uid", other_user, {"-x", of_effective}, 0},
      {"owner by the effective uid", other_user, {"-O", of_effective}, 0},
      {"owner by the real uid only", other_user, {"-r", of_real}, 1},
      {"owner by the real uid only", other_user, {"-w", of_real}, 1},
      {"owner by the real uid only", other_user, {"-O", of_real}, 1},
      {"real uid root, effective not", 0, {"-r", locked}, 1},
      {"real uid root, effective not", 0, {"-w", locked}, 1},
      {"real uid root, effective not", 0, {"-O", locked}, 1},
      {"real uid root, effective not", 0, {"-w", of_effective}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_options options;
    options.ids = run_ids{c.real_uid, user, group_a, group_a, {}};
    expect_run(c.words, c.status, "", options);
  }
}

// The superuser reads and writes every existing file, and executes one
// when at least one execute bit is set in any class.
TEST_F(AccessClasses, SuperuserRules) {
  struct root_case {
    std::string name;
    mode_t mode;
    bool directory;
    std::string rwx;
  };
  const std::vector<root_case> cases = {
      {"file 0000", 0000, false, "001"},     {"file 0644", 0644, false, "001"},
      {"file 0666", 0666, false, "001"},     {"file 0001", 0001, false, "000"},
      {"file 0010", 0010, false, "000"},     {"file 0100", 0100, false, "000"},
      {"file 0077", 0077, false, "000"},     {"file 7000", 07000, false, "001"},
      {"directory 0666", 0666, true, "001"}, {"directory 0000", 0000, true, "001"},
      {"directory 0001", 0001, true, "000"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Owned by someone else, so no class of bits could grant it.
    std::string path = make_fixture("root-" + std::to_string(n++), other_user, c.mode, c.directory);
    SCOPED_TRACE(c.name);
    const char* letters[] = {"-r", "-w", "-x"};
    for (int i = 0; i < 3; ++i) expect_run({letters[i], path}, c.rwx[static_cast<size_t>(i)] == '0' ? 0 : 1);
  }
  for (const char* letter : {"-r", "-w", "-x"}) {
    expect_run({letter, dir / "missing"}, 1);
    expect_run({letter, ""}, 1);
  }
}

}  // namespace
