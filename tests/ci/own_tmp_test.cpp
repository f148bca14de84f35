// scripts/own-tmp.sh, run as root: what a command makes in /tmp and
// /var/tmp lands in the folder given and nowhere else, also inside another
// run of it; --left lists it, and leaves out the way to a kept path that
// lies under /tmp; --inside tells a command whether it runs in the own
// /tmp of the folder it names, which an outer run's does not count as.
// (A check that took the outer run's /tmp for its own looked at the
// machine's, and emptied it, through the clone bound there.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run.h"
#include "temp_dir.h"

namespace {

const std::string own_tmp = std::string(COND_SCRIPTS_DIR) + "/own-tmp.sh";

run_result in_bash(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> words = {"-c", script, "bash"};
  words.insert(words.end(), args.begin(), args.end());
  run_options options;
  options.argv0 = "bash";
  options.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  return run_program("/bin/bash", words, options);
}

bool exists(const std::string& path) {
  struct stat record;
  return lstat(path.c_str(), &record) == 0;
}

// Each run keeps the folder of the scripts, which lies under /tmp when the
// source tree does.
class OwnTmp : public ::testing::Test {
 protected:
  // Without root, or in a chroot, own-tmp.sh says why it cannot, with 77.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
    temp_dir dir;
    run_result r = in_bash("\"$1\" \"$2\" true", {own_tmp, dir / "probe"});
    if (r.status == 77) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

TEST_F(OwnTmp, WhatTheCommandMakesStaysInTheFolder) {
  temp_dir dir;
  const std::string name = "own-tmp-test-" + std::to_string(getpid());
  // Inside, $1 is own-tmp.sh and $2 the name.
  const std::string script =
      "\"$1\" \"$2\" --keep \"${1%/*}\" bash -c 'mkdir /tmp/\"$2\" /var/tmp/\"$2\" && \"$1\" --left' bash "
      "\"$1\" \"$3\"";
  run_result r = in_bash(script, {own_tmp, dir / "own", name});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "/tmp/" + name + "\n/var/tmp/" + name + "\n");
  EXPECT_TRUE(exists(dir / "own/tmp/" + name));
  EXPECT_TRUE(exists(dir / "own/var-tmp/" + name));
  EXPECT_FALSE(exists("/tmp/" + name));
  EXPECT_FALSE(exists("/var/tmp/" + name));
}

// The way to a kept path under /tmp is reachable inside and not left
// behind; what lies beside it on the way is.
TEST_F(OwnTmp, KeptPathUnderTmp) {
  temp_dir dir("/tmp");
  ASSERT_EQ(mkdir((dir / "kept").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "kept/inside").c_str(), 0755), 0);
  const std::string script =
      "cd \"$2/kept\" && \"$1\" \"$2/kept/inside/own\" --keep \"${1%/*}\" bash -c '"
      "ls \"$2/kept\" && mkdir \"$2/beside\" && \"$1\" --left' bash \"$1\" \"$2\"";
  run_result r = in_bash(script, {own_tmp, dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "inside\n" + dir.path() + "/beside\n");
  EXPECT_FALSE(exists(dir / "beside"));  // made in the own /tmp's copy of the way
}

// The folders lie under a temporary directory that the outer run keeps, so
// that the inner run's folder is the same inside as outside.
TEST_F(OwnTmp, InsideOnlyItsOwn) {
  temp_dir dir;
  const std::string script =
      "\"$1\" --inside \"$2/outer\"; echo \"outside: $?\"\n"
      "\"$1\" \"$2/outer\" --keep \"$2\" --keep \"${1%/*}\" bash -c '"
      "\"$1\" --inside \"$2/outer\"; echo \"outer: $?\"; \"$1\" --inside \"$2/inner\"; echo \"inner in "
      "outer: $?\"\n"
      "\"$1\" \"$2/inner\" --keep \"${1%/*}\" bash -c \"\\\"\\$1\\\" --inside \\\"\\$2/inner\\\"; echo "
      "inner: \\$?; touch "
      "/tmp/made\" bash \"$1\" \"$2\"\n"
      "\"$1\" --left' bash \"$1\" \"$2\"";
  run_result r = in_bash(script, {own_tmp, dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "outside: 1\nouter: 0\ninner in outer: 1\ninner: 0\n");  // the outer's --left: nothing
  EXPECT_TRUE(exists(dir / "inner/tmp/made"));
  EXPECT_FALSE(exists(dir / "outer/tmp/made"));
}

// --left looks only inside the own /tmp that OWN_TMP names: set by an outer
// run, or by hand, it is refused.
TEST_F(OwnTmp, LeftRefusedOutside) {
  temp_dir dir;
  ASSERT_EQ(mkdir((dir / "tmp").c_str(), 01777), 0);
  ASSERT_EQ(mkdir((dir / "var-tmp").c_str(), 01777), 0);
  run_result r = in_bash("OWN_TMP=\"$2\" \"$1\" --left", {own_tmp, dir.path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
}

}  // namespace
