// cond-explain on hostile input: the deepest nesting and the largest
// vectors the kernel passes, words as long as it passes, too little memory
// for the record, and an explanation nobody can write. It never crashes:
// it answers as cond does, or with a line of its own and status 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "emulator.h"
#include "exec_area.h"
#include "expect_run.h"
#include "run.h"

namespace {

run_result explain(const std::vector<std::string>& args, run_options options = {}) {
  options.argv0 = "cond-explain";
  return run_program(explain_binary(), args, options);
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Words that fill most of the kernel's room for a vector: operand,
// connective, operand, ...
std::vector<std::string> chain(const std::string& operand, const std::string& connective) {
  const size_t budget = exec_area_limit() * 8 / 10;
  std::vector<std::string> words{operand};
  const size_t pair = exec_word_area(connective) + exec_word_area(operand);
  for (size_t used = exec_word_area(operand); used < budget; used += pair) {
    words.push_back(connective);
    words.push_back(operand);
  }
  return words;
}

TEST(ExplainHostile, NestingAsDeepAsTheKernelPasses) {
  const size_t budget = exec_area_limit() * 8 / 10;
  const size_t depth = budget / (exec_word_area("(") + exec_word_area(")"));
  std::vector<std::string> words(depth, "(");
  words.emplace_back("x");
  words.insert(words.end(), depth, ")");
  run_result r = explain(words);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ends_with(r.out, "Result: true, exit status 0.\n"));
  // Deep levels are named, not indented: the text grows with the words only.
  EXPECT_NE(r.out.find("(level " + std::to_string(depth) + ") ( ... ) (a group)\n"), std::string::npos);
  EXPECT_LT(r.out.size(), words.size() * 200);
}

TEST(ExplainHostile, VectorsNearArgMax) {
  struct hostile_case {
    std::vector<std::string> words;
    int status;
    std::string err;
  };
  for (const auto& c : std::vector<hostile_case>{
           {chain("x", "-a"), 0, ""},
           {chain("", "-o"), 1, ""},
           {chain(std::string(100000, 'w'), "-a"), 0, ""},
           {chain("-n", "-n"), 1, "cond: too many arguments\n"},
           {chain("\x01\n\x7f", "="), 1, "cond: too many arguments\n"},
       }) {
    SCOPED_TRACE(std::to_string(c.words.size()) + " words");
    run_result r = explain(c.words);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(ends_with(r.out, "exit status " + std::to_string(c.status) + ".\n"));
  }
}

// The record grows (and moves) at 64, 128, ... events. A length operand
// keeps its digits in the record itself, so hundreds of events behind it
// must not leave its line pointing at the block the record left.
TEST(ExplainHostile, LengthOperandBeforeTheRecordGrows) {
  for (int pairs : {20, 200, 2000}) {
    SCOPED_TRACE(std::to_string(pairs) + " pairs behind the length");
    std::vector<std::string> words{"-l", "abc", "-eq", "3", "-o", "1", "-lt", "-l", "abcdefghijkl"};
    for (int i = 0; i < pairs; ++i) {
      words.emplace_back("-a");
      words.emplace_back("x");
    }
    run_result r = explain(words);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find('\0'), std::string::npos);
    EXPECT_NE(r.out.find("    Left: 3, the length of abc"), std::string::npos);
    EXPECT_NE(r.out.find("    Right: 12, the length of abcdefghijkl"), std::string::npos);
    EXPECT_TRUE(ends_with(r.out, "Result: true, exit status 0.\n"));
  }
  // Length comparisons all the way up to the kernel's room for a vector.
  const size_t budget = exec_area_limit() * 8 / 10;
  const std::vector<std::string> comparison{"-l", "abc", "-eq", "3", "-a"};
  size_t each = 0;
  for (const auto& w : comparison) each += exec_word_area(w);
  std::vector<std::string> words{"x"};
  for (size_t used = exec_word_area("x"); used + each < budget; used += each)
    words.insert(words.end() - 1, comparison.begin(), comparison.end());
  SCOPED_TRACE(std::to_string(words.size()) + " words of length comparisons");
  run_result r = explain(words);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find('\0'), std::string::npos);
  EXPECT_TRUE(ends_with(r.out, "Result: true, exit status 0.\n"));
}

// Too little memory for the record of a long run: a line of its own
// instead of an explanation, and no crash.
TEST(ExplainHostile, NoMemoryForTheRecord) {
#ifdef COND_BINARY_SANITIZED
  GTEST_SKIP() << "a sanitized binary maps its shadow memory under any data limit";
#endif
  if (const std::string why = limit_not_applied(RLIMIT_DATA); !why.empty()) GTEST_SKIP() << why;
  run_options options;
  options.in_child = [] {
    struct rlimit limit = {4 << 20, 4 << 20};
    if (setrlimit(RLIMIT_DATA, &limit) != 0) fail_child_setup("setrlimit");
  };
  run_result r = explain(chain("x", "-a"), options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cond-explain: memory exhausted\n");
  // A short run still fits.
  r = explain({"x", "=", "x"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ends_with(r.out, "Result: true, exit status 0.\n"));
}

// An explanation that cannot be written ends as help and version do.
TEST(ExplainHostile, FullStandardOutput) {
  int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full on this system";
  run_options options;
  options.stdout_fd = full;
  for (const auto& words : std::vector<std::vector<std::string>>{{"x"}, {"a", "b"}, {"--help"}}) {
    run_result r = explain(words, options);
    EXPECT_EQ(r.status, 1);
    std::string cond_line = words.size() == 2 ? argument_expected : "";
    EXPECT_EQ(r.err, cond_line + "cond-explain: write error\n");
  }
  // The line names the program as it was run, as cond's lines name cond,
  // even by an empty name.
  for (const std::string name : {"/opt/tools/why", ""}) {
    SCOPED_TRACE("run as \"" + name + "\"");
    options.argv0 = name;
    run_result r = run_program(explain_binary(), {"x"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, name + ": write error\n");
  }
  close(full);
}

}  // namespace
