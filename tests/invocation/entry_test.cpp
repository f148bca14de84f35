// The entry point end to end: the name the program runs under, the bracket
// form with its closing "]", the empty vector, and the check that every
// word was consumed.
#include <gtest/gtest.h>

#include <unistd.h>

#include "expect_run.h"
#include "run.h"
#include "temp_dir.h"

namespace {

run_options named(const std::string& argv0) {
  run_options options;
  options.argv0 = argv0;
  return options;
}

TEST(EntryPoint, PlainName) {
  expect_runs({
      {{}, 1, ""},
      {{"x"}, 0, ""},
      {{""}, 1, ""},
      // Two words whose first is no operator: the two-word form objects.
      {{"--help", "x"}, 1, "cond: argument expected\n"},
      // Under a name other than "[", "]" is an ordinary word.
      {{"x", "]"}, 1, "cond: argument expected\n"},
      {{"]"}, 0, ""},
      {{"x", "=", "x", "]"}, 1, "cond: too many arguments\n"},
      // The grammar stops behind ")" and the rest is left over.
      {{"(", "x", ")", "y"}, 1, "cond: too many arguments\n"},
      {{"(", "x", ")", "y", "z"}, 1, "cond: too many arguments\n"},
      {{"x", "=", "y", "z"}, 1, "cond: too many arguments\n"},
  });
}

// Diagnostics start with entry 0 exactly as received, whatever it is.
TEST(EntryPoint, DiagnosticNamesEntryZero) {
  expect_run({{"-q", "x"}, 1, "my-cond: -q: unary operator expected\n"}, named("my-cond"));
  expect_run({{"x", "y"}, 1, "/usr/local/bin/cond: argument expected\n"}, named("/usr/local/bin/cond"));
  expect_run({{"x", "y"}, 1, ": argument expected\n"}, named(""));
  expect_run({{"x", "y", "z"}, 1, "[x: y: binary operator expected\n"}, named("[x"));
}

TEST(EntryPoint, BracketForm) {
  expect_runs(
      {
          // Fewer than two words behind "[": false, silently, whatever they are.
          {{}, 1, ""},
          {{"]"}, 1, ""},
          {{"x"}, 1, ""},
          {{"-q"}, 1, ""},
          {{""}, 1, ""},
          {{"x", "]"}, 0, ""},
          {{"", "]"}, 1, ""},
          {{"]", "]"}, 0, ""},
          {{"[", "]"}, 0, ""},
          {{"x", "=", "x", "]"}, 0, ""},
          {{"x", "!=", "x", "]"}, 1, ""},
          // The closing bracket is checked before anything is evaluated.
          {{"x", "y"}, 1, "[: missing `]'\n"},
          {{"-q", "x"}, 1, "[: missing `]'\n"},
          {{"x", "=", "x"}, 1, "[: missing `]'\n"},
          {{"]", "x"}, 1, "[: missing `]'\n"},
          {{"x", "] "}, 1, "[: missing `]'\n"},
          {{"x", "]]"}, 1, "[: missing `]'\n"},
          {{"x", ""}, 1, "[: missing `]'\n"},
          // Only the last "]" is left out; an earlier one is an expression word.
          {{"x", "]", "]"}, 1, "[: argument expected\n"},
          {{"-q", "x", "]"}, 1, "[: -q: unary operator expected\n"},
          {{"(", "x", ")", "y", "]"}, 1, "[: too many arguments\n"},
          {{"x", "=", "y", "z", "]"}, 1, "[: too many arguments\n"},
          {{"(", "x", "-a", "y", "]"}, 1, "[: ')' expected, found ]\n"},
      },
      named("["));
}

// Only the whole word "[" makes the bracket form.
TEST(EntryPoint, NamesCloseToBracket) {
  for (const char* name : {"[[", "[ ", " [", "]", "/["}) {
    expect_run({{"x", "]"}, 1, std::string(name) + ": argument expected\n"}, named(name));
    expect_run({{"x"}, 0, ""}, named(name));
  }
}

// A command installed as a file named "[" and run by its path keeps that
// path in entry 0: no directory part is removed, so "]" is an expression word.
TEST(EntryPoint, PathEndingInBracket) {
  temp_dir dir;
  std::string link = dir / "[";
  ASSERT_EQ(symlink(cond_binary().c_str(), link.c_str()), 0);
  run_options by_path;
  by_path.program = link;
  by_path.argv0 = link;
  expect_runs(
      {
          {{"x", "]"}, 1, link + ": argument expected\n"},
          {{"x"}, 0, ""},
          {{}, 1, ""},
          {{"x", "=", "x", "]"}, 1, link + ": too many arguments\n"},
          {{"x", "y"}, 1, link + ": argument expected\n"},
      },
      by_path);

  // The same file run with entry 0 exactly "[" is the bracket form: entry 0
  // decides, not the file name.
  run_options bracket = by_path;
  bracket.argv0 = "[";
  expect_runs(
      {
          {{"x", "]"}, 0, ""},
          {{"x", "y"}, 1, "[: missing `]'\n"},
      },
      bracket);

  // And the file "[" run under the name "cond" is the plain form.
  run_options plain = by_path;
  plain.argv0 = "cond";
  expect_run({{"x", "]"}, 1, "cond: argument expected\n"}, plain);
}

// An empty vector has no entry 0 to print and no words: false, silently.
// (The kernel may hand over an empty entry 0 instead; the answer is the same.)
TEST(EntryPoint, EmptyVector) {
  run_options options;
  options.no_argv0 = true;
  expect_run({{}, 1, ""}, options);
}

}  // namespace
