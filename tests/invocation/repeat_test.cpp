// Runs that follow one another in one process. A host such as the shell
// built-in or a fuzz target runs the logic many times without a fresh
// process in between; every run must answer exactly what the built binary
// answers for the same vector, whatever ran before it: a diagnostic in the
// middle of a deep nesting, the help text in the middle of a scan, a group
// list fetched for an access check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "expect_run.h"
#include "fixtures.h"
#include "in_process_run.h"
#include "run.h"
#include "temp_dir.h"

namespace {

struct repeat_case {
  std::string argv0;
  std::vector<std::string> words;
  std::vector<std::string> env;
  bool no_argv0 = false;
};

std::vector<std::string> nested(int depth, bool closed) {
  std::vector<std::string> words(static_cast<size_t>(depth), "(");
  words.push_back("x");
  if (closed) words.insert(words.end(), static_cast<size_t>(depth), ")");
  return words;
}

std::vector<std::string> negations(int count) {
  std::vector<std::string> words(static_cast<size_t>(count), "!");
  words.push_back("x");
  return words;
}

class Repeat : public ::testing::Test {
 protected:
  void SetUp() override {
    file = dir / "file";
    ASSERT_NO_FATAL_FAILURE(write_file(file, "content"));
    // A file of another user and group, mode 0666, so that "-x" reaches the
    // group list: no execute bit, not the owner, so the group decides.
    foreign = dir / "foreign";
    ASSERT_NO_FATAL_FAILURE(write_file(foreign, "", 0666));
    foreign_owned = chown(foreign.c_str(), 54321, 54321) == 0;
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
  }

  std::vector<repeat_case> cases() const {
    std::vector<repeat_case> list = {
        {"cond", {"x"}, {}},
        {"cond", {""}, {}},
        {"cond", {}, {}},
        {"", {}, {}, true},  // an empty vector
        {"cond", {"-n", "x"}, {}},
        {"cond", {"x", "=", "x"}, {}},
        {"cond", {"x", "!=", "x"}, {}},
        {"cond", {"5", "-lt", "7"}, {}},
        {"cond", {"99999999999999999999", "-gt", "1"}, {}},
        {"cond", {"-l", "abc", "-eq", "3"}, {}},
        {"cond", {"abc", "-lt", "5"}, {}},
        {"cond", {"5", "-ge", "x"}, {}},
        {"cond", {"-q", "x"}, {}},
        {"cond", {"x", "y", "z"}, {}},
        {"cond", {"(", "x"}, {}},
        {"cond", {"(", "x", "-a", "y", "z"}, {}},
        {"cond", {"x", "-a", "y", "-a", "z", "-o"}, {}},
        {"cond", {"(", "x", ")", "y"}, {}},
        {"cond", {"-l", "a", "-nt", "b"}, {}},
        {"cond", {"--help"}, {}},
        {"cond", {"--version"}, {}},
        {"cond", {"--he"}, {"POSIXLY_CORRECT=1"}},
        {"cond", {"-h"}, {"POSIXLY_CORRECT=1"}},
        {"cond", {"--help="}, {}},
        {"cond", {"--help", "x"}, {}},
        {"my-cond", {"--help"}, {}},
        {"[", {"x", "]"}, {}},
        {"[", {"x"}, {}},
        {"[", {"x", "y"}, {}},
        {"[", {"--help"}, {}},
        {"[", {"--version", "]"}, {}},
        {"[", {"(", "(", "x", "]"}, {}},
        {"cond", nested(200, true), {}},
        {"cond", nested(500, false), {}},  // ends in a diagnostic 500 groups deep
        // Deeper than the grammar keeps without the heap: a block that later
        // runs reuse, also after a diagnostic deep inside it.
        {"cond", nested(2000, true), {}},
        {"cond", nested(3000, false), {}},
        {"cond", nested(3, true), {}},
        {"cond", negations(1001), {}},
        {"cond", {"-t", "1"}, {}},
        {"cond", {"-t", "x"}, {}},
        {"cond", {"-f", file}, {}},
        {"cond", {"-d", "/"}, {}},
        {"cond", {"-r", dir / "missing"}, {}},
        {"cond", {"-L", dir / "link"}, {}},
        {"cond", {"-x", foreign}, {}},
        {"cond", {"-w", foreign, "-a", "-x", foreign}, {}},
        {"cond", {file, "-ef", dir / "link"}, {}},
        {"cond", {file, "-nt", foreign}, {}},
    };
    return list;
  }

  static run_options options_of(const repeat_case& c) {
    run_options options;
    options.argv0 = c.argv0;
    options.env = c.env;
    options.no_argv0 = c.no_argv0;
    return options;
  }

  temp_dir dir;
  std::string file, foreign;
  bool foreign_owned = false;
};

TEST_F(Repeat, EveryOrderAnswersAsTheBinary) {
  const std::vector<repeat_case> list = cases();
  std::vector<run_result> expected;
  for (const auto& c : list) expected.push_back(run_cond(c.words, options_of(c)));

  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::vector<size_t>> orders = {order, order};  // the same list twice in a row
  std::reverse(order.begin(), order.end());
  orders.push_back(order);
  std::mt19937 shuffle(20261218);
  for (int round = 0; round < 3; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle);
    orders.push_back(order);
  }

  for (size_t round = 0; round < orders.size(); ++round) {
    for (size_t i : orders[round]) {
      const repeat_case& c = list[i];
      SCOPED_TRACE("round " + std::to_string(round) + ", argv0 \"" + c.argv0 + "\", words " +
                   describe_args(c.words));
      run_result got = run_cond_in_process(c.words, options_of(c));
      EXPECT_EQ(got.status, expected[i].status);
      EXPECT_EQ(got.out, expected[i].out);
      EXPECT_EQ(got.err, expected[i].err);
    }
  }
  if (!foreign_owned) GTEST_SKIP() << "not root: the group-list cases ran on a file of our own";
}

}  // namespace
