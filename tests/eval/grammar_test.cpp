// The full grammar, reached with five or more words (or four not starting
// with "!"): precedence, negation, parentheses, operands that look like
// keywords, and the order in which errors are found.
#include <gtest/gtest.h>

#include "expect_run.h"

namespace {

TEST(Grammar, Precedence) {
  expect_runs({
      // "-a" binds tighter than "-o", on either side of it.
      {{"a", "-o", "b", "-a", ""}, 0, ""},
      {{"", "-a", "x", "-o", "y"}, 0, ""},
      {{"x", "-o", "", "-a", ""}, 0, ""},
      {{"", "-o", "x", "-a", ""}, 1, ""},
      {{"", "-a", "x", "-o", "", "-a", "y"}, 1, ""},
      {{"x", "-a", "y", "-o", "", "-a", ""}, 0, ""},
      // "!" takes only the term behind it.
      {{"!", "x", "-a", "", "-a", "y"}, 1, ""},
      {{"!", "x", "-o", "x", "-a", "x"}, 0, ""},
      {{"!", "", "-a", "x", "-a", "y"}, 0, ""},
      {{"!", "(", "x", "-a", "", ")"}, 0, ""},
      {{"!", "(", "x", "-o", "", ")"}, 1, ""},
      // Parentheses override the binding.
      {{"(", "", "-o", "x", ")", "-a", ""}, 1, ""},
      {{"", "-a", "(", "", "-o", "x", ")"}, 1, ""},
      {{"x", "-a", "(", "", "-o", "x", ")"}, 0, ""},
      // Long chains of either connective.
      {{"x", "-a", "x", "-a", "x", "-a", "x"}, 0, ""},
      {{"x", "-a", "x", "-a", "x", "-a", ""}, 1, ""},
      {{"", "-o", "", "-o", "", "-o", "x"}, 0, ""},
      {{"", "-o", "", "-o", "", "-o", ""}, 1, ""},
  });
}

TEST(Grammar, Negation) {
  expect_runs({
      {{"!", "!", "!", "-n", "x"}, 1, ""},
      {{"!", "!", "!", "!", "x"}, 0, ""},
      {{"!", "!", "!", "!", ""}, 1, ""},
      {{"!", "!", "-z", "", "-a", "x"}, 0, ""},
      {{"!", "!", "x", "=", "y"}, 1, ""},
      {{"!", "!", "!", "x", "=", "y"}, 0, ""},
      // Behind a run of "!", "(" is still a parenthesis.
      {{"!", "!", "(", "", ")"}, 1, ""},
      // A run of "!" with nothing behind it.
      {{"x", "-a", "y", "-a", "!"}, 1, argument_expected},
      {{"x", "-a", "!", "!", "!"}, 1, argument_expected},
      {{"!", "!", "!", "!", "!"}, 1, argument_expected},
      {{"(", "x", ")", "-a", "!"}, 1, argument_expected},
  });
}

TEST(Grammar, Parentheses) {
  expect_runs({
      {{"(", "x", "-a", "y", ")"}, 0, ""},
      {{"(", "x", "-a", "", ")"}, 1, ""},
      {{"(", "(", "x", ")", ")"}, 0, ""},
      {{"(", "(", "", ")", ")"}, 1, ""},
      {{"(", "(", "(", "x", ")", ")", ")"}, 0, ""},
      {{"(", "!", ")", ")", "-a", "x"}, 1, ""},
      {{"(", ")", ")", "-a", "x"}, 0, ""},
      {{"(", "x", "-a", "y", "z"}, 1, paren_expected("z")},
      {{"(", "x", "y", "-a", "z"}, 1, paren_expected("y")},
      {{"(", "x", "", "-a", "z"}, 1, paren_expected("")},
      {{"(", "x", "-a", "y", "))"}, 1, paren_expected("))")},
      {{"(", "x", "-a", "y", ") "}, 1, paren_expected(") ")},
      {{"(", "(", "x", ")", "-a", "y", "z"}, 1, paren_expected("z")},
      {{"(", "x", "=", "y", "]"}, 1, paren_expected("]")},
      // Behind "(" a word is needed.
      {{"x", "-a", "y", "-a", "("}, 1, argument_expected},
      {{"x", "-o", "(", "(", "("}, 1, argument_expected},
      // The grammar stops behind the closing ")".
      {{"(", "x", ")", "y", "z"}, 1, too_many},
      {{"(", "x", ")", ")", "x"}, 1, too_many},
  });
}

// The content of a parenthesis that takes every word leaves no word where
// ")" belongs: in the plain form that is a missing word.
TEST(Grammar, ParenthesisContentTakesEveryWord) {
  expect_runs({
      {{"(", "(", "x", "-a", "y"}, 1, argument_expected},
      {{"(", "x", "-a", "y", "-a", "z"}, 1, argument_expected},
      {{"(", "(", "(", "(", "x"}, 1, argument_expected},
      {{"(", "x", ")", "-a", "(", "y"}, 1, argument_expected},
      {{"x", "-o", "(", "y"}, 1, argument_expected},
      {{"(", "!", "x", "-o", "y"}, 1, argument_expected},
  });
}

// In the bracket form the place behind the last expression word holds the
// closing "]", and that is the word the message names.
TEST(Grammar, ParenthesisContentTakesEveryWordBracket) {
  run_options bracket;
  bracket.argv0 = "[";
  const std::string found_bracket = "[: ')' expected, found ]\n";
  expect_runs(
      {
          {{"(", "(", "(", "(", "x", "]"}, 1, found_bracket},
          {{"(", "(", "x", "-a", "y", "]"}, 1, found_bracket},
          {{"(", "x", "-a", "y", "-a", "z", "]"}, 1, found_bracket},
          {{"x", "-o", "(", "y", "]"}, 1, found_bracket},
          {{"(", "x", "-a", "y", ")", "]"}, 0, ""},
          {{"(", "x", "-a", "y", "z", "]"}, 1, "[: ')' expected, found z\n"},
          {{"x", "-a", "y", "-a", "(", "]"}, 1, "[: argument expected\n"},
      },
      bracket);
}

// Words that look like keywords are operands or single words wherever the
// grammar expects one.
TEST(Grammar, KeywordsAsOperandsAndWords) {
  expect_runs({
      // ")" in term position is a true single word.
      {{"x", "-a", ")", "-a", "y"}, 0, ""},
      {{")", "-a", "x", "-a", ")"}, 0, ""},
      // A two-byte "-" word followed by a binary operator is a left operand.
      {{"-f", "=", "x", "-o", "y"}, 0, ""},
      {{"-f", "=", "-f", "-a", "x"}, 0, ""},
      {{"-o", "=", "-o", "-a", "x"}, 0, ""},
      {{"-a", "!=", "-o", "-a", "x"}, 0, ""},
      {{"!", "-o", "=", "-o", "-a", "x"}, 1, ""},
      // The operand of a unary primary is any word.
      {{"-n", "-a", "-a", "-n", ")"}, 0, ""},
      {{"-z", "!", "-o", "-z", "("}, 1, ""},
      {{"-n", "(", "-a", "x", "-a", "y"}, 0, ""},
      // "-a" in term position is the existence check, "-o" no operator.
      {{"x", "-a", "-a", "/nonexistent/cond-test", "-o", "y"}, 0, ""},
      {{"x", "-a", "-a", "/nonexistent/cond-test", "-a", "y"}, 1, ""},
      {{"x", "-a", "-o", "y", "-a", "z"}, 1, unary_expected("-o")},
      {{"-o", "x", "-a", "y", "z"}, 1, unary_expected("-o")},
      // In term position "(" and "!" are never the left operand of a comparison.
      {{"(", "=", ")", "-a", "x"}, 0, ""},
      {{"!", "=", "!", "-o", "x"}, 1, too_many},
      {{"x", "-a", "!", "=", "!"}, 1, too_many},
      // A comparison needs its three words; with fewer the operator is a word.
      {{"x", "-a", "y", "="}, 1, too_many},
      {{"x", "-a", "=", "="}, 1, too_many},
      {{"x", "-a", "y", "=", "y"}, 0, ""},
      {{"x", "-a", "=", "=", "="}, 0, ""},
      // The lone "-" is a true single word.
      {{"-", "-a", "x", "-a", "y"}, 0, ""},
      {{"x", "-a", "-", "-a", "y"}, 0, ""},
      {{"x", "-a", "!", "-", "-o", ""}, 1, ""},
      {{"(", "-", ")", "-a", "x"}, 0, ""},
      {{"x", "-a", "y", "-a", "-"}, 0, ""},
  });
}

// "-l" is a length operand only where a binary primary can be read.
TEST(Grammar, LengthOperands) {
  expect_runs({
      {{"-l", "abc", "-eq", "3", "-a", "x"}, 0, ""},
      {{"-l", "abc", "-eq", "4", "-o", ""}, 1, ""},
      {{"5", "-gt", "-l", "abcd", "-a", "x"}, 0, ""},
      {{"4", "-gt", "-l", "abcd", "-o", ""}, 1, ""},
      {{"-l", "ab", "-lt", "-l", "abc", "-a", "x"}, 0, ""},
      {{"-l", "", "-eq", "0", "-o", ""}, 0, ""},
      {{"-l", "abc", "=", "abc", "-a", "x"}, 0, ""},
      {{"x", "-a", "-l", "abc", "-eq", "3"}, 0, ""},
      {{"x", "-a", "!", "-l", "abc", "-eq", "3"}, 1, ""},
      {{"(", "-l", "abc", "-ge", "3", ")"}, 0, ""},
      {{"-l", "abc", "-eq", "4", "-o", "-l", "x", "-eq", "1"}, 0, ""},
      // Without an operator two places on, "-l" is no unary operator.
      {{"-l", "abc", "-a", "x", "y"}, 1, unary_expected("-l")},
      {{"x", "-a", "-l", "abc", "-eq"}, 1, unary_expected("-l")},
      {{"(", "-l", "abc", ")", "-a", "x"}, 1, unary_expected("-l")},
      {{"x", "-o", "-l", "-a", "y"}, 1, unary_expected("-l")},
      // A binary operator right behind "-l" makes "-l" a length operand.
      {{"-l", "=", "x", "-a", "y"}, 1, binary_expected("x")},
      {{"-l", "-eq", "x", "-o", "y"}, 1, binary_expected("x")},
  });
}

// Every operand is read and evaluated: the right side's errors are
// reported even when the left side has already decided the result.
TEST(Grammar, NoShortCircuit) {
  expect_runs({
      {{"x", "-o", "-q", "y", "z"}, 1, unary_expected("-q")},
      {{"", "-a", "-q", "y", "z"}, 1, unary_expected("-q")},
      {{"", "-a", "5", "-lt", "abc"}, 1, "cond: integer expression expected after -lt\n"},
      {{"x", "-o", "abc", "-ge", "1"}, 1, "cond: integer expression expected before -ge\n"},
      {{"x", "-o", "-l", "a", "-nt", "b"}, 1, "cond: -nt does not accept -l\n"},
      {{"", "-a", "x", "-a", "y", "-o"}, 1, argument_expected},
      {{"x", "-o", "y", "-o", "(", "z"}, 1, argument_expected},
      {{"x", "-o", "(", "y", "z"}, 1, paren_expected("z")},
      {{"x", "-a", "y", "-a", "z", "-o"}, 1, argument_expected},
      {{"x", "-o", "y", "-a", "-l", "x", "-a"}, 1, unary_expected("-l")},
  });
}

// The first error met, left to right, is the one reported.
TEST(Grammar, FirstErrorWins) {
  expect_runs({
      // Words left over are found only after the grammar returns.
      {{"x", "-a", "y", "z", "-o"}, 1, too_many},
      {{"x", "y", "-q", "z", "-a"}, 1, too_many},
      {{"-q", "x", "-a", "y", "-o"}, 1, unary_expected("-q")},
      {{"abc", "-lt", "xyz", "-a", "-q"}, 1, "cond: integer expression expected before -lt\n"},
      {{"(", "-q", "x", "-a", "("}, 1, unary_expected("-q")},
      {{"(", "x", "-o", "-i", "-a", "("}, 1, unary_expected("-i")},
  });
}

}  // namespace
