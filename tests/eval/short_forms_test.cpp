// Lists of one to four words, decided by position before the grammar gets
// a chance; each table shows where the positional reading differs from
// what the grammar would make of the same words.
#include <gtest/gtest.h>

#include "expect_run.h"

namespace {

// One word is true when it is not empty, whatever it looks like: no file
// or terminal is examined.
TEST(ShortForms, OneWord) {
  expect_runs({
      {{""}, 1, ""},
      {{"x"}, 0, ""},
      {{"-n"}, 0, ""},
      {{"-z"}, 0, ""},
      {{"!"}, 0, ""},
      {{"("}, 0, ""},
      {{")"}, 0, ""},
      {{"-f"}, 0, ""},
      {{"-t"}, 0, ""},
      {{"-a"}, 0, ""},
      {{"-o"}, 0, ""},
      {{"-l"}, 0, ""},
      {{"="}, 0, ""},
      {{"-"}, 0, ""},
      {{" "}, 0, ""},
  });
}

TEST(ShortForms, TwoWords) {
  expect_runs({
      {{"!", ""}, 0, ""},
      {{"!", "x"}, 1, ""},
      {{"!", "!"}, 1, ""},
      {{"-n", ""}, 1, ""},
      {{"-z", ""}, 0, ""},
      {{"-n", "x"}, 0, ""},
      {{"-z", "x"}, 1, ""},
      // The operand may look like an operator.
      {{"-n", "-a"}, 0, ""},
      {{"-z", ")"}, 1, ""},
      // Standard output is a pipe here; a non-integer after "-t" is not
      // consumed, yet the two-word form ends the list without a message.
      {{"-t", "x"}, 1, ""},
      {{"-q", "x"}, 1, unary_expected("-q")},
      {{"-l", "x"}, 1, unary_expected("-l")},
      {{"-o", "x"}, 1, unary_expected("-o")},
      {{"--", "x"}, 1, unary_expected("--")},
      {{"x", "y"}, 1, argument_expected},
      {{"=", "x"}, 1, argument_expected},
      {{"(", "x"}, 1, argument_expected},
      {{"--help", "x"}, 1, argument_expected},
      {{"-nx", "x"}, 1, argument_expected},
      {{"", ""}, 1, argument_expected},
      // A lone "-" is no operator word at all.
      {{"-", "x"}, 1, argument_expected},
      {{"-", ""}, 1, argument_expected},
  });
}

TEST(ShortForms, ThreeWords) {
  expect_runs({
      {{"x", "=", "x"}, 0, ""},
      {{"x", "!=", "x"}, 1, ""},
      {{"=", "=", "="}, 0, ""},
      // A binary operator in the middle comes before the parenthesis.
      {{"(", "=", ")"}, 1, ""},
      {{"(", "!=", ")"}, 0, ""},
      {{"(", "x", ")"}, 0, ""},
      {{"(", "", ")"}, 1, ""},
      {{"(", ")", ")"}, 0, ""},
      {{"x", "-a", "y"}, 0, ""},
      {{"x", "-a", ""}, 1, ""},
      {{"x", "-o", ""}, 0, ""},
      {{"", "-o", ""}, 1, ""},
      // "!" first goes to the two-word form, never a comparison of "!".
      {{"!", "!", "x"}, 0, ""},
      {{"!", "-n", ""}, 0, ""},
      {{"!", "=", "x"}, 1, argument_expected},
      {{"!", "x", "y"}, 1, argument_expected},
      {{"!", "-q", "x"}, 1, unary_expected("-q")},
      {{"x", "y", "z"}, 1, binary_expected("y")},
      {{"x", "", "z"}, 1, binary_expected("")},
      {{"x", "!", "z"}, 1, binary_expected("!")},
      {{"-n", "x", "y"}, 1, binary_expected("x")},
      // The grammar reads "-f" with the operand "-a" and leaves "x".
      {{"-f", "-a", "x"}, 1, too_many},
      {{"-n", "-a", "x"}, 1, too_many},
      // Behind "!", "-t" leaves a non-integer that nothing consumes.
      {{"!", "-t", "x"}, 1, too_many},
      // Only the first byte is looked at for "(", and the grammar then
      // takes the longer word as a single word.
      {{"(x", "y", "z"}, 1, too_many},
      {{"((", "y", "z"}, 1, too_many},
      {{"(", "x", "y"}, 1, paren_expected("y")},
      // Handed to the grammar, the right side of a connective is still read.
      {{"x", "-o", "-q"}, 1, unary_expected("-q")},
      {{"x", "-a", "-a"}, 1, argument_expected},
      {{"x", "-o", "!"}, 1, argument_expected},
      // A left "-l" wants an operator two places on.
      {{"-l", "=", "x"}, 1, binary_expected("x")},
      {{"-l", "x", "y"}, 1, binary_expected("x")},
  });
}

TEST(ShortForms, FourWords) {
  expect_runs({
      // A leading "!" negates the three-word form of the rest as a whole.
      {{"!", "x", "=", "y"}, 0, ""},
      {{"!", "x", "=", "x"}, 1, ""},
      {{"!", "a", "-a", "b"}, 1, ""},
      {{"!", "", "-o", ""}, 0, ""},
      {{"!", "!", "!", "x"}, 1, ""},
      {{"!", "!", "!", ""}, 0, ""},
      {{"!", "(", "x", ")"}, 1, ""},
      {{"!", "!", "a", "b"}, 1, argument_expected},
      {{"!", "x", "y", "z"}, 1, binary_expected("y")},
      {{"!", "-f", "-a", "x"}, 1, too_many},
      // Any other first word goes to the grammar.
      {{"x", "=", "y", "z"}, 1, too_many},
      {{"(", "x", ")", "y"}, 1, too_many},
      {{"-l", "abc", "-eq", "3"}, 0, ""},
      {{"-l", "abc", "-eq", "4"}, 1, ""},
      {{"(", "!", "x", ")"}, 1, ""},
      {{"x", "-a", "y", "-o"}, 1, argument_expected},
      {{"-z", "", "-a", ""}, 1, ""},
  });
}

}  // namespace
