// Files whose size, time or inode number needs more than 32 bits: sparse
// files of several GiB, times after 2038 and before 1970, inode numbers
// above 2^32. A lookup whose record cannot hold such a value fails with
// EOVERFLOW, and the file would pass for a missing one; these run on every
// target, the 32-bit ones above all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "expect_run.h"
#include "fixtures.h"
#include "temp_dir.h"
#include "xfs_mount.h"

namespace {

// What every file check answers for an existing, non-empty regular file
// that the runs may read and write.
void expect_regular_file(const std::string& file) {
  for (const char* check : {"-e", "-a", "-f", "-s", "-r", "-w"}) expect_run({check, file}, 0);
  for (const char* check : {"-d", "-L", "-x"}) expect_run({check, file}, 1);
  expect_run({file, "-ef", file}, 0);
}

TEST(WideFields, SizesFromTwoToFiveGiB) {
  const long long gib = 1LL << 30;
  const std::vector<long long> sizes = {2 * gib - 1, 2 * gib,     3 * gib, 4 * gib - 1,
                                        4 * gib,     4 * gib + 1, 5 * gib};
  temp_dir dir;
  for (long long size : sizes) {
    SCOPED_TRACE("a sparse file of " + std::to_string(size) + " bytes");
    const std::string file = dir / ("size-" + std::to_string(size));
    ASSERT_NO_FATAL_FAILURE(write_file(file, "x"));
    if (truncate(file.c_str(), size) != 0)
      GTEST_SKIP() << "this file system holds no file of " << size << " bytes: " << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(expect_regular_file(file));
    expect_run({"!", "-s", file}, 1);
    ASSERT_EQ(unlink(file.c_str()), 0);
  }
}

// Times in order, each beyond what 32-bit seconds hold, or at the edge.
TEST(WideFields, TimesAfter2038AndBefore1970) {
  struct dated {
    const char* name;
    long long sec;
  };
  const std::vector<dated> files = {
      {"1960-01-01", -315619200},          {"1969-12-31T23:59:59", -1},         {"2000-01-01", 946684800},
      {"2038-01-19T03:14:07", 2147483647}, {"2038-01-19T03:14:08", 2147483648}, {"2040-01-01", 2208988800},
      {"2106-02-07T06:28:16", 4294967296},
  };
  temp_dir dir;
  std::vector<std::string> paths;
  for (const auto& f : files) {
    paths.push_back(dir / f.name);
    ASSERT_NO_FATAL_FAILURE(write_file(paths.back(), "dated"));
    if (!set_mtime(paths.back(), f.sec, 0))
      GTEST_SKIP() << "this file system cannot keep the time " << f.name;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    ASSERT_NO_FATAL_FAILURE(expect_regular_file(paths[i]));
    for (size_t j = 0; j < files.size(); ++j) {
      expect_run({paths[i], "-nt", paths[j]}, i > j ? 0 : 1);
      expect_run({paths[i], "-ot", paths[j]}, i < j ? 0 : 1);
    }
  }
}

// Inode numbers above 2^32 on a real file system, where the machine can
// make one (xfs_mount.h); their low 32 bits alone may well be the number
// of another file.
TEST(WideFields, InodeNumbersAbove32Bits) {
  xfs_mount fs;
  if (!fs.mounted()) GTEST_SKIP() << "no file system with inode numbers above 2^32: " << fs.why_not();
  const std::string file = file_above_32_bit_inodes(fs);
  if (file.empty()) GTEST_SKIP() << "XFS gave no file here an inode number above 2^32";
  const std::string dir = file.substr(0, file.rfind('/'));
  const std::string hard = dir + "/hard", soft = dir + "/soft", other = dir + "/other";
  ASSERT_EQ(link(file.c_str(), hard.c_str()), 0);
  ASSERT_EQ(symlink("file", soft.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(write_file(other, "other"));
  for (const auto& name : {soft, other}) {
    struct stat record;
    ASSERT_EQ(lstat(name.c_str(), &record), 0);
    ASSERT_GT(record.st_ino, 0xffffffffULL) << name << " has a 32-bit inode number";
  }

  ASSERT_NO_FATAL_FAILURE(expect_regular_file(file));
  expect_run({"-L", soft}, 0);
  expect_run({"-h", soft}, 0);
  expect_run({"-e", soft}, 0);
  expect_run({"-L", file}, 1);
  expect_run({"-d", dir}, 0);
  expect_run({file, "-ef", hard}, 0);
  expect_run({soft, "-ef", file}, 0);
  expect_run({hard, "-ef", soft}, 0);
  expect_run({file, "-ef", other}, 1);
  expect_run({file, "-ef", dir}, 1);
  expect_run({file, "-ef", fs.path()}, 1);  // the root, inode 128 or so: a 32-bit number
}

}  // namespace
