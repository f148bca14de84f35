// The retry of interrupted status lookups, in-process. This executable is
// linked with -Wl,--wrap for the names under which the library calls stat
// and lstat (STAT_NAME and LSTAT_NAME: stat64 or __stat64_time64 where the
// C library renames them for 64-bit offsets and times), so that those
// calls land in the wrappers below; a wrapper, when armed, fails with a
// chosen errno a chosen number of times before it makes the real call. The
// library is the one the binary is built from, unchanged.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "predicates/file_status.h"
#include "temp_dir.h"

#if !defined(STAT_NAME) || !defined(LSTAT_NAME)
#error "STAT_NAME and LSTAT_NAME must name the symbols the library calls for stat and lstat"
#endif

// The linker's names for the real calls and for the wrappers.
extern "C" int real_stat(const char* name, struct stat* record) __asm__("__real_" STAT_NAME);
extern "C" int real_lstat(const char* name, struct stat* record) __asm__("__real_" LSTAT_NAME);
extern "C" int wrapped_stat(const char* name, struct stat* record) __asm__("__wrap_" STAT_NAME);
extern "C" int wrapped_lstat(const char* name, struct stat* record) __asm__("__wrap_" LSTAT_NAME);

namespace {

// One wrapper's plan: while armed, count every call and fail the first
// `failures` of them with `error`. Unarmed, calls (from the test framework
// too) pass straight through.
struct lookup_plan {
  bool armed = false;
  int failures = 0;
  int error = EINTR;
  int calls = 0;
};

lookup_plan stat_plan;
lookup_plan lstat_plan;

int planned(lookup_plan& plan, int (*real)(const char*, struct stat*), const char* name,
            struct stat* record) {
  if (!plan.armed) return real(name, record);
  ++plan.calls;
  if (plan.failures > 0) {
    --plan.failures;
    errno = plan.error;
    return -1;
  }
  return real(name, record);
}

}  // namespace

int wrapped_stat(const char* name, struct stat* record) {
  return planned(stat_plan, real_stat, name, record);
}

int wrapped_lstat(const char* name, struct stat* record) {
  return planned(lstat_plan, real_lstat, name, record);
}

namespace {

class Interrupted : public ::testing::Test {
 protected:
  void SetUp() override {
    file = dir / "file";
    link = dir / "link";
    ASSERT_NO_FATAL_FAILURE(write_file(file, "content"));
    ASSERT_EQ(::symlink("file", link.c_str()), 0);
    struct timespec times[2] = {{1000000000, 250000000}, {1200000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_EQ(real_stat(file.c_str(), &expected), 0);
  }
  void TearDown() override {
    stat_plan = {};
    lstat_plan = {};
  }

  // Arms a plan: the next `failures` calls fail with `error`.
  static void fail_next(lookup_plan& plan, int failures, int error = EINTR) {
    plan = {};
    plan.armed = true;
    plan.failures = failures;
    plan.error = error;
  }

  temp_dir dir;
  std::string file;
  std::string link;
  struct stat expected = {};
};

const int interruption_counts[] = {0, 1, 3, 1000};

TEST_F(Interrupted, StatNameRetriesUntilTheLookupIsMade) {
  for (int n : interruption_counts) {
    SCOPED_TRACE("interrupted " + std::to_string(n) + " times");
    fail_next(stat_plan, n);
    struct stat record = {};
    EXPECT_EQ(stat_name(file.c_str(), &record), 0);
    EXPECT_EQ(stat_plan.calls, n + 1);
    EXPECT_EQ(record.st_ino, expected.st_ino);
    EXPECT_EQ(record.st_size, 7);
  }
}

TEST_F(Interrupted, LstatNameRetriesAndDoesNotFollowTheLink) {
  for (int n : interruption_counts) {
    SCOPED_TRACE("interrupted " + std::to_string(n) + " times");
    fail_next(lstat_plan, n);
    fail_next(stat_plan, 0);
    struct stat record = {};
    EXPECT_EQ(lstat_name(link.c_str(), &record), 0);
    EXPECT_EQ(lstat_plan.calls, n + 1);
    EXPECT_EQ(stat_plan.calls, 0);
    EXPECT_TRUE(S_ISLNK(record.st_mode));
  }
}

TEST_F(Interrupted, StatFileRetriesAndFollowsTheLink) {
  for (int n : interruption_counts) {
    SCOPED_TRACE("interrupted " + std::to_string(n) + " times");
    fail_next(stat_plan, n);
    struct stat record = {};
    EXPECT_EQ(stat_file(link.c_str(), &record), 0);
    EXPECT_EQ(stat_plan.calls, n + 1);
    EXPECT_EQ(record.st_ino, expected.st_ino);
    EXPECT_TRUE(S_ISREG(record.st_mode));
  }
}

TEST_F(Interrupted, CheckAccessDecidesOnTheRetriedLookup) {
  // Mode 0644: read and write granted by the owner class (the tests run as
  // root, where read and write are always granted); execute is denied either
  // way, since no execute bit is set.
  for (int n : interruption_counts) {
    SCOPED_TRACE("interrupted " + std::to_string(n) + " times");
    fail_next(stat_plan, n);
    EXPECT_EQ(check_access(file.c_str(), access_read), 0);
    EXPECT_EQ(stat_plan.calls, n + 1);
    fail_next(stat_plan, n);
    EXPECT_EQ(check_access(file.c_str(), access_execute), -1);
    EXPECT_EQ(stat_plan.calls, n + 1);
  }
}

TEST_F(Interrupted, FileMtimeGivesTheFullTimeAfterRetries) {
  for (int n : interruption_counts) {
    SCOPED_TRACE("interrupted " + std::to_string(n) + " times");
    fail_next(stat_plan, n);
    struct timespec mtime = {};
    EXPECT_EQ(file_mtime(file.c_str(), &mtime), 1);
    EXPECT_EQ(stat_plan.calls, n + 1);
    EXPECT_EQ(mtime.tv_sec, 1200000000);
    EXPECT_EQ(mtime.tv_nsec, 123456789);
  }
}

// Interrupted first, then a real failure: the answer is the real one.
TEST_F(Interrupted, MissingFileAfterInterruptionsIsStillMissing) {
  std::string missing = dir / "missing";
  fail_next(stat_plan, 2);
  struct stat record = {};
  EXPECT_EQ(stat_name(missing.c_str(), &record), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(stat_plan.calls, 3);

  fail_next(stat_plan, 2);
  struct timespec untouched = {7, 8};
  EXPECT_EQ(file_mtime(missing.c_str(), &untouched), 0);
  EXPECT_EQ(untouched.tv_sec, 7);
  EXPECT_EQ(untouched.tv_nsec, 8);
  EXPECT_EQ(stat_plan.calls, 3);

  fail_next(lstat_plan, 2);
  EXPECT_EQ(lstat_name(missing.c_str(), &record), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(lstat_plan.calls, 3);
}

// Only an interruption is retried: any other failure is the answer at once,
// even when a second try would have found the file.
TEST_F(Interrupted, OtherFailuresAreNotRetried) {
  for (int error : {EACCES, ENOENT, ENOTDIR, ELOOP, ENAMETOOLONG, EIO, ENOMEM}) {
    SCOPED_TRACE(std::string("errno ") + std::strerror(error));
    struct stat record = {};
    fail_next(stat_plan, 1, error);
    EXPECT_EQ(stat_name(file.c_str(), &record), -1);
    EXPECT_EQ(errno, error);
    EXPECT_EQ(stat_plan.calls, 1);

    fail_next(stat_plan, 1, error);
    EXPECT_EQ(check_access(file.c_str(), access_read), -1);
    EXPECT_EQ(stat_plan.calls, 1);

    fail_next(lstat_plan, 1, error);
    EXPECT_EQ(lstat_name(link.c_str(), &record), -1);
    EXPECT_EQ(errno, error);
    EXPECT_EQ(lstat_plan.calls, 1);
  }
}

// An empty name is never looked up, so no interruption can reach it.
TEST_F(Interrupted, EmptyNameMakesNoLookup) {
  fail_next(stat_plan, 5);
  struct stat record = {};
  errno = 0;
  EXPECT_EQ(stat_file("", &record), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(check_access("", access_read), -1);
  struct timespec untouched = {7, 8};
  EXPECT_EQ(file_mtime("", &untouched), 0);
  EXPECT_EQ(untouched.tv_sec, 7);
  EXPECT_EQ(stat_plan.calls, 0);
}

}  // namespace
