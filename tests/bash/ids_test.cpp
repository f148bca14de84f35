// A shell started with differing real and effective ids (bash -p keeps
// them as they are) gets the same answers from the built-in as the program
// run with those ids. The child becomes the identity (setgroups,
// setresgid, setresuid; run_options.ids) and then execs bash, or the binary.
// The one difference such a shell shows: a closed standard stream, which
// the program's C library reopens when it starts with differing ids.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bash_host.h"
#include "expect_run.h"
#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"

#ifndef COND_PROGRAM_LIBC
#error "COND_PROGRAM_LIBC must name the program's C library"
#endif

namespace {

constexpr unsigned user = 12345;
constexpr unsigned other_user = 54321;
constexpr unsigned group_a = 23456;
constexpr unsigned group_b = 34567;
constexpr unsigned group_c = 45678;

struct identity {
  std::string name;
  unsigned real_uid, effective_uid;
  unsigned real_gid, effective_gid;
  std::vector<unsigned> groups;
};

run_options as(const identity& id) {
  run_options options;
  options.ids = run_ids{id.real_uid, id.effective_uid, id.real_gid, id.effective_gid, id.groups};
  return options;
}

class PrivilegedShell : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "changing to other users and groups needs root";
    make("mine", user, group_a, 0600);
    make("theirs", other_user, group_b, 0060);
    make("group_c_only", other_user, group_c, 0070);
    make("others", other_user, group_b, 0005);
    make("locked", 0, 0, 0000);
  }
  void make(const std::string& name, unsigned owner, unsigned group, mode_t mode) {
    std::string path = dir / name;
    ASSERT_NO_FATAL_FAILURE(write_file(path, ""));
    ASSERT_EQ(chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  temp_dir dir;
};

TEST_F(PrivilegedShell, SameAnswersAsTheProgramWithTheSameIds) {
  const std::vector<identity> identities = {
      {"plain user", user, user, group_a, group_a, {}},
      {"real root, effective user", 0, user, group_b, group_a, {}},
      {"real user, effective root", user, 0, group_c, group_b, {}},
      {"real other, effective user, groups", other_user, user, group_c, group_c, {group_b, 11111}},
      {"real gid decides a group", user, user, group_b, group_c, {}},
  };
  std::vector<std::vector<std::string>> vectors;
  for (const char* file : {"mine", "theirs", "group_c_only", "others", "locked", "missing"})
    for (const char* letter : {"-r", "-w", "-x", "-O", "-G", "-e"}) vectors.push_back({letter, dir / file});
  vectors.push_back({"-r", dir / "mine", "-a", "-w", dir / "theirs", "-o", "-x", dir / "group_c_only"});
  vectors.push_back({"!", "-O", dir / "mine", "-a", "-G", dir / "others"});
  for (const auto& id : identities) {
    for (const auto& words : vectors) {
      SCOPED_TRACE(id.name + ": " + describe_args(words));
      run_result program = run_cond_binary(words, as(id));
      run_result builtin = run_cond_in_bash(words, as(id));
      ASSERT_EQ(program.child_error, "");
      ASSERT_EQ(builtin.child_error, "");
      EXPECT_EQ(builtin.status, program.status);
      EXPECT_EQ(builtin.out, program.out);
      EXPECT_EQ(builtin.err, program.err);
    }
  }
  // The answers that show whose ids decided: the effective ones, and the
  // shell did not give them up.
  struct shown_case {
    size_t identity;
    std::vector<std::string> words;
    int status;
  };
  const std::vector<shown_case> shown = {
      {1, {"-O", dir / "mine"}, 0},          // effective uid, not the real root
      {1, {"-w", dir / "locked"}, 1},        // and no superuser rights
      {2, {"-w", dir / "locked"}, 0},        // effective root
      {2, {"-O", dir / "mine"}, 1},          // not the real user
      {3, {"-r", dir / "theirs"}, 0},        // a supplementary group
      {4, {"-r", dir / "theirs"}, 0},        // the real gid
      {4, {"-G", dir / "theirs"}, 1},        // "-G" is the effective gid's
      {4, {"-x", dir / "group_c_only"}, 0},  // the effective gid
  };
  for (const auto& c : shown) {
    SCOPED_TRACE(identities[c.identity].name + ": " + describe_args(c.words));
    EXPECT_EQ(run_cond_in_bash(c.words, as(identities[c.identity])).status, c.status);
  }
}

// Standard output closed. A program that starts with differing real and
// effective ids finds it open on /dev/null, which its C library opened
// there: glibc read-only, so that the output still fails, musl for writing
// too, so that it is thrown away. With equal ids it stays closed. The
// built-in writes to the shell's own descriptor, which is closed.
TEST_F(PrivilegedShell, ClosedStandardOutput) {
  const bool program_reopens_for_writing = std::string(COND_PROGRAM_LIBC) == "musl";
  struct closed_case {
    identity id;
    bool ids_differ;
  };
  const std::vector<closed_case> cases = {
      {{"plain user", user, user, group_a, group_a, {}}, false},
      {{"real root, effective user", 0, user, group_b, group_a, {}}, true},
      {{"real user, effective group", user, user, group_a, group_b, {}}, true},
  };
  const std::string write_error = "cond: write error\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.name);
    run_options options = as(c.id);
    options.in_child = [] { close(1); };
    run_result builtin = run_cond_in_bash({"--version"}, options);
    EXPECT_EQ(builtin.status, 1);
    EXPECT_EQ(builtin.err, write_error);
    run_result program = run_cond_binary({"--version"}, options);
    if (c.ids_differ && program_reopens_for_writing) {
      EXPECT_EQ(program.status, 0);
      EXPECT_EQ(program.err, "");
    } else {
      EXPECT_EQ(program.status, 1);
      EXPECT_EQ(program.err, write_error);
    }
  }
}

}  // namespace
