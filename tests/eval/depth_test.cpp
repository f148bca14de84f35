// Very deep and very long expressions as real processes: nesting, chains of
// connectives and runs of "!" as large as the kernel lets a command line
// be, each under a stack limit set in the child before exec.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "emulator.h"
#include "exec_area.h"
#include "expect_run.h"
#include "run.h"

namespace {

using words = std::vector<std::string>;

constexpr rlim_t default_stack = 8u << 20;  // the usual 8 MiB

// What an exec of the binary with these words takes of the kernel's room
// (exec_area.h): its path, entry 0, the words and the environment.
size_t argument_area(const std::string& argv0, const words& args, const words& env) {
  return cond_binary().size() + 1 + exec_area({argv0}) + exec_area(args) + exec_area(env);
}

run_options with_stack(rlim_t stack, const std::string& argv0 = "cond") {
  run_options options;
  options.argv0 = argv0;
  options.env = {"PATH=/usr/bin:/bin"};
  options.in_child = [stack] {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0) fail_child_setup("getrlimit");
    limit.rlim_cur = stack;
    if (stack == RLIM_INFINITY) limit.rlim_max = RLIM_INFINITY;
    if (setrlimit(RLIMIT_STACK, &limit) != 0) fail_child_setup("setrlimit");
  };
  return options;
}

void append(words& list, const std::string& word, size_t times) { list.insert(list.end(), times, word); }

// n "(" around the given inner words, then n ")".
words nest(size_t n, const words& inner) {
  words list;
  append(list, "(", n);
  list.insert(list.end(), inner.begin(), inner.end());
  append(list, ")", n);
  return list;
}

// first, then n times the connective and the next operand; the last operand
// is given separately so that it can decide the result.
words chain(size_t n, const std::string& connective, const std::string& operand, const std::string& last) {
  words list{operand};
  for (size_t i = 1; i < n; ++i) {
    list.push_back(connective);
    list.push_back(operand);
  }
  list.push_back(connective);
  list.push_back(last);
  return list;
}

words bangs(size_t n, const std::vector<std::string>& tail) {
  words list;
  append(list, "!", n);
  list.insert(list.end(), tail.begin(), tail.end());
  return list;
}

// Runs the case under the given stack limit after making sure the vector
// fits the argument area that limit allows.
void expect_deep(const run_case& c, rlim_t stack, const std::string& argv0 = "cond") {
  run_options options = with_stack(stack, argv0);
  size_t area = argument_area(argv0, c.args, options.env);
  ASSERT_LE(area, exec_area_limit(stack)) << "the vector would not pass exec";
  rlimit current{};
  getrlimit(RLIMIT_STACK, &current);
  if (stack == RLIM_INFINITY && geteuid() != 0 && current.rlim_max != RLIM_INFINITY)
    GTEST_SKIP() << "an unlimited stack needs root or an unlimited hard limit";
  if (stack != current.rlim_cur) {
    const std::string why = limit_not_applied(RLIMIT_STACK);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  expect_run(c, options);
}

TEST(Depth, NestedParentheses) {
  const size_t n = 100000;
  expect_deep({nest(n, {"x"}), 0, ""}, default_stack);
  expect_deep({nest(n, {""}), 1, ""}, default_stack);
  expect_deep({nest(n, {"x", "-a", ""}), 1, ""}, default_stack);
  expect_deep({nest(n, {"!", ""}), 0, ""}, default_stack);
}

TEST(Depth, NestedParenthesesUnlimitedStack) {
  const size_t n = 300000;
  expect_deep({nest(n, {"x"}), 0, ""}, RLIM_INFINITY);
  expect_deep({nest(n, {""}), 1, ""}, RLIM_INFINITY);
}

TEST(Depth, NestedParenthesesBadEnding) {
  const size_t n = 100000;
  // The outermost ")" missing: nothing is left where it belongs.
  words open = nest(n, {"x"});
  open.pop_back();
  expect_deep({open, 1, "cond: argument expected\n"}, default_stack);
  // The outermost ")" replaced by another word.
  words wrong = open;
  wrong.push_back("y");
  expect_deep({wrong, 1, "cond: ')' expected, found y\n"}, default_stack);
  // A word after the whole nest is left over.
  words extra = nest(n, {"x"});
  extra.push_back("y");
  expect_deep({extra, 1, "cond: too many arguments\n"}, default_stack);
  // An error at the innermost level is found as the first.
  expect_deep({nest(n, {"-q", "x"}), 1, "cond: -q: unary operator expected\n"}, default_stack);
}

TEST(Depth, NestedParenthesesBracketForm) {
  const size_t n = 100000;
  words closed = nest(n, {"x"});
  closed.push_back("]");
  expect_deep({closed, 0, ""}, default_stack, "[");
  words open = nest(n, {"x"});
  open.back() = "]";
  expect_deep({open, 1, "[: ')' expected, found ]\n"}, default_stack, "[");
}

TEST(Depth, FlatChains) {
  const size_t n = 90000;
  expect_deep({chain(n, "-a", "x", "x"), 0, ""}, default_stack);
  expect_deep({chain(n, "-a", "x", ""), 1, ""}, default_stack);
  expect_deep({chain(n, "-o", "x", ""), 0, ""}, default_stack);
  expect_deep({chain(n, "-o", "", ""), 1, ""}, default_stack);
  expect_deep({chain(n, "-o", "", "x"), 0, ""}, default_stack);
  // Alternating connectives: the and-levels are pairs, any true pair wins.
  words mixed;
  for (size_t i = 0; i < n / 2; ++i) {
    if (i) mixed.push_back("-o");
    mixed.insert(mixed.end(), {"x", "-a", ""});
  }
  expect_deep({mixed, 1, ""}, default_stack);
  mixed.back() = "x";
  expect_deep({mixed, 0, ""}, default_stack);
}

TEST(Depth, FlatChainsBadEnding) {
  const size_t n = 90000;
  words dangling = chain(n, "-a", "x", "x");
  dangling.push_back("-a");
  expect_deep({dangling, 1, "cond: argument expected\n"}, default_stack);
  // The first operand decides an or-chain, yet its last term is still read.
  words bad_last = chain(n, "-o", "x", "-q");
  expect_deep({bad_last, 1, "cond: -q: unary operator expected\n"}, default_stack);
  words left_over = chain(n, "-o", "x", "x");
  left_over.push_back("y");
  expect_deep({left_over, 1, "cond: too many arguments\n"}, default_stack);
}

TEST(Depth, RunsOfNegation) {
  expect_deep({bangs(200000, {"x"}), 0, ""}, default_stack);
  expect_deep({bangs(200001, {"x"}), 1, ""}, default_stack);
  expect_deep({bangs(200000, {""}), 1, ""}, default_stack);
  expect_deep({bangs(200001, {""}), 0, ""}, default_stack);
  expect_deep({bangs(200000, {}), 1, "cond: argument expected\n"}, default_stack);
  // The run takes only the term behind it.
  expect_deep({bangs(199999, {"x", "-o", "y"}), 0, ""}, default_stack);
  expect_deep({bangs(199999, {"x", "-a", "y"}), 1, ""}, default_stack);
}

// Nesting mixed with negation and with connectives at every level, in both
// directions, so that pending work of each kind piles up.
TEST(Depth, MixedNesting) {
  const size_t n = 50000;
  words negated_nest;
  for (size_t i = 0; i < n; ++i) negated_nest.insert(negated_nest.end(), {"!", "("});
  negated_nest.push_back("x");
  append(negated_nest, ")", n);
  expect_deep({negated_nest, 0, ""}, default_stack);
  words odd = negated_nest;
  odd.insert(odd.begin(), "!");
  expect_deep({odd, 1, ""}, default_stack);

  const size_t levels = 45000;
  // x -a ( x -a ( ... x ... ) ): right-deep, the innermost word decides.
  auto right_deep = [&](const std::string& innermost) {
    words list;
    for (size_t i = 0; i < levels; ++i) list.insert(list.end(), {"x", "-a", "("});
    list.push_back(innermost);
    append(list, ")", levels);
    return list;
  };
  expect_deep({right_deep("x"), 0, ""}, default_stack);
  expect_deep({right_deep(""), 1, ""}, default_stack);

  // ( ( ( x -o "" ) -o "" ) ... -o last ): left-deep, the first word decides.
  auto left_deep = [&](const std::string& first) {
    words list;
    append(list, "(", levels);
    list.push_back(first);
    for (size_t i = 0; i < levels; ++i) list.insert(list.end(), {"-o", "", ")"});
    return list;
  };
  expect_deep({left_deep("x"), 0, ""}, default_stack);
  expect_deep({left_deep(""), 1, ""}, default_stack);
}

// Near the largest vector the kernel passes under each stack limit: the
// shape is grown until it fills all but a hundredth of the argument area.
TEST(Depth, NearlyFullArgumentArea) {
  struct shape {
    const char* name;
    std::function<words(size_t)> build;
    std::function<int(size_t)> status;
  };
  const std::vector<shape> shapes = {
      {"nest", [](size_t n) { return nest(n, {"x"}); }, [](size_t) { return 0; }},
      {"negations", [](size_t n) { return bangs(n, {"x"}); },
       [](size_t n) { return static_cast<int>(n % 2); }},
      {"and-chain", [](size_t n) { return chain(n + 1, "-a", "x", ""); }, [](size_t) { return 1; }},
      {"or-chain", [](size_t n) { return chain(n + 1, "-o", "", "x"); }, [](size_t) { return 0; }},
  };
  const words env = {"PATH=/usr/bin:/bin"};
  for (rlim_t stack : {default_stack, static_cast<rlim_t>(RLIM_INFINITY)}) {
    const size_t room = exec_area_limit(stack) / 100 * 99;
    for (const auto& s : shapes) {
      SCOPED_TRACE(std::string(s.name) + (stack == RLIM_INFINITY ? ", unlimited stack" : ", 8 MiB stack"));
      size_t base = argument_area("cond", s.build(0), env);
      size_t unit = argument_area("cond", s.build(1), env) - base;
      size_t n = (room - base) / unit;
      expect_deep({s.build(n), s.status(n), ""}, stack);
    }
  }
}

}  // namespace
