// The child-process runner's own report when the child never reaches the
// program: which step failed and with what error, so that a failing
// end-to-end test names the real cause instead of a bare status 125.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "run.h"
#include "temp_dir.h"

namespace {

TEST(ChildRunner, ExecOfAMissingProgramIsReported) {
  temp_dir dir;
  run_result r = run_program(dir / "missing", {"x"});
  EXPECT_EQ(r.status, 125);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.child_error, "exec of " + dir / "missing" + " failed: No such file or directory (errno 2)");
}

TEST(ChildRunner, FailedStepBeforeTheExecIsReported) {
  run_options options;
  options.in_child = [] {
    errno = EPERM;
    fail_child_setup("setrlimit");
  };
  run_result r = run_cond({"x"}, options);
  EXPECT_EQ(r.status, 125);
  EXPECT_EQ(r.child_error, "setrlimit failed: Operation not permitted (errno 1)");
}

TEST(ChildRunner, ProgramThatRanReportsNothing) {
  run_result r = run_cond({"x", "y"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cond: argument expected\n");
  EXPECT_EQ(r.child_error, "");
}

// A binary below a directory only its owner can enter is out of reach of
// an ordinary user; run_cond with ids runs a copy every user can reach.
TEST(ChildRunner, OrdinaryUserRunsTheCopyWhereverTheBuildIs) {
  if (geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  temp_dir dir;
  const std::string closed = dir / "closed";
  ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
  const std::string hidden = closed + "/cond";
  std::filesystem::copy_file(cond_binary(), hidden);
  run_options as_user;
  as_user.ids = run_ids{12345, 12345, 12345, 12345, {}};

  as_user.program = hidden;
  run_result r = run_cond({"x"}, as_user);
  EXPECT_EQ(r.status, 125);
  EXPECT_EQ(r.child_error, "exec of " + hidden + " as uid 12345 failed: Permission denied (errno 13)");

  as_user.program.clear();
  r = run_cond({"x"}, as_user);
  EXPECT_EQ(r.child_error, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
