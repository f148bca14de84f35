// Integer comparisons end to end: which words are integers, exact
// comparison of values of any size, the "integer expression expected"
// diagnostics and length operands ("-l WORD").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expect_run.h"
#include "primary_reference.h"

namespace {

const std::vector<std::string> comparisons = {"-eq", "-ne", "-lt", "-le", "-gt", "-ge"};

std::string expected_integer(const std::string& context) {
  return "cond: integer expression expected " + context + "\n";
}

// Every valid integer word together with a plain spelling of its value.
struct valid_word {
  std::string word;
  std::string value;
};

const std::vector<valid_word> valid_words = {
    {"42", "42"},
    {" 42", "42"},
    {"42\t", "42"},
    {"\t +42 ", "42"},
    {"-42", "-42"},
    {"  -42  ", "-42"},
    {"\t\t-42\t\t", "-42"},
    {"+0", "0"},
    {"-0", "0"},
    {"-000", "0"},
    {"007", "7"},
    {"010", "10"},
    {"0", "0"},
    {"00000000000000000000000000000000000001", "1"},
    {"-00000000000000000000000000000000000001", "-1"},
    {"2147483647", "2147483647"},
    {"2147483648", "2147483648"},
    {"-2147483648", "-2147483648"},
    {"-2147483649", "-2147483649"},
    {"4294967295", "4294967295"},
    {"4294967296", "4294967296"},
    {"4294967297", "4294967297"},
    {"9223372036854775807", "9223372036854775807"},
    {"9223372036854775808", "9223372036854775808"},
    {"-9223372036854775809", "-9223372036854775809"},
    {"18446744073709551616", "18446744073709551616"},
    {"99999999999999999999", "99999999999999999999"},
    {" \t123456789012345678901234567890123456789 \t", "123456789012345678901234567890123456789"},
    {"+000123456789012345678901234567890", "123456789012345678901234567890"},
};

// Words that are not integers: blanks only, misplaced or doubled signs,
// other white space, other bases, trailing text.
const std::vector<std::string> invalid_words = {
    "",
    " ",
    "\t\t",
    " \t ",
    "-",
    "+",
    "- 5",
    "+ 5",
    "-\t5",
    "--5",
    "+-5",
    "-+5",
    "++5",
    "5-",
    "5+",
    "1e3",
    "0x10",
    "0X10",
    "3.0",
    ".5",
    "12 34",
    "12\t34",
    "12abc",
    "abc",
    "a1",
    "5\n",
    "\n5",
    "5\r",
    "\r5",
    "5\v",
    "\v5",
    "5\f",
    "\f5",
    " 5\n ",
    "\xd9\xa3",      // a digit of another script
    "\xef\xbc\x95",  // full-width five
    "5\xc2\xa0",     // no-break space after the digits
    "99999999999999999999x",
    "-99999999999999999999 9",
    "1,000",
    "1_000",
    "=5",
};

TEST(IntegerWords, ValidWordsHaveTheirExactValue) {
  for (const auto& [word, value] : valid_words) {
    SCOPED_TRACE(describe_args({word}));
    expect_run({word, "-eq", value}, 0);
    expect_run({value, "-eq", word}, 0);
    expect_run({word, "-ne", value}, 1);
    expect_run({word, "-eq", word}, 0);
    // Appending a digit moves a value away from zero: up for the
    // non-negative ones, down for the negative ones.
    expect_run({word, "-lt", value + "1"}, value[0] == '-' ? 1 : 0);
  }
}

TEST(IntegerWords, InvalidWordsAreReportedOnEitherSide) {
  for (size_t i = 0; i < invalid_words.size(); ++i) {
    const std::string& word = invalid_words[i];
    const std::string& op = comparisons[i % comparisons.size()];
    SCOPED_TRACE(describe_args({word, op}));
    expect_run({word, op, "1"}, 1, expected_integer("before " + op));
    expect_run({"1", op, word}, 1, expected_integer("after " + op));
  }
}

TEST(IntegerWords, EachOperatorNamesItsSideAndNeverTheWord) {
  for (const auto& op : comparisons) {
    expect_run({"abc", op, "5"}, 1, expected_integer("before " + op));
    expect_run({"5", op, "abc"}, 1, expected_integer("after " + op));
    // Both bad: the left side is judged first.
    expect_run({"abc", op, "xyz"}, 1, expected_integer("before " + op));
    expect_run({"", op, ""}, 1, expected_integer("before " + op));
    // A huge but bad left word is still judged before a bad right one.
    expect_run({"99999999999999999999x", op, "y"}, 1, expected_integer("before " + op));
  }
}

TEST(IntegerWords, DiagnosticsInsideTheGrammarAndTheBracketForm) {
  struct diag_case {
    std::string argv0;
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<diag_case> cases = {
      {"cond", {"x", "-lt", "1", "-a", "y"}, "cond: integer expression expected before -lt\n"},
      {"cond", {"1", "-lt", "2", "-a", "x", "-ge", "3"}, "cond: integer expression expected before -ge\n"},
      {"cond", {"1", "-lt", "2", "-o", "3", "-ge", "x"}, "cond: integer expression expected after -ge\n"},
      // Operands of the right-hand side are judged although the left decided.
      {"cond", {"y", "-o", "1", "-ne", "4294967296x"}, "cond: integer expression expected after -ne\n"},
      {"cond", {"!", "5", "-le", "x"}, "cond: integer expression expected after -le\n"},
      {"cond", {"(", " 7", "-gt", "7\n", ")"}, "cond: integer expression expected after -gt\n"},
      {"[", {"1", "-lt", "x", "]"}, "[: integer expression expected after -lt\n"},
      {"[", {"x", "-eq", "1", "]"}, "[: integer expression expected before -eq\n"},
      {"/usr/local/bin/cond",
       {"1", "-ge", "+"},
       "/usr/local/bin/cond: integer expression expected after -ge\n"},
      // A path ending in "[" is no bracket form: "]" is an ordinary word.
      {"/usr/bin/[", {"x", "-eq", "1", "]"}, "/usr/bin/[: integer expression expected before -eq\n"},
      {"/usr/bin/[", {"1", "-eq", "]"}, "/usr/bin/[: integer expression expected after -eq\n"},
  };
  for (const auto& c : cases) {
    run_options options;
    options.argv0 = c.argv0;
    expect_run(c.words, 1, c.err, options);
  }
}

// Pairs of integer words with the sign of left - right; every one of the six
// comparisons must agree with it. Wrapping, truncating or comparing the
// digits as text would each get some of these wrong.
TEST(IntegerComparison, SixComparisonsAreExact) {
  struct pair_case {
    std::string left;
    std::string right;
    int order;
  };
  const std::vector<pair_case> cases = {
      {"1", "2", -1},
      {"2", "2", 0},
      {"3", "2", 1},
      {"-5", "3", -1},
      {"-5", "-6", 1},
      {"9", "10", -1},
      {"-9", "-10", 1},
      {"-0", "0", 0},
      {"+0", "-0", 0},
      {"-1", "-0", -1},
      {"007", "7", 0},
      {"010", "10", 0},
      {"4294967296", "0", 1},
      {"4294967297", "1", 1},
      {"4294967295", "-1", 1},
      {"2147483648", "0", 1},
      {"2147483648", "-2147483648", 1},
      {"-2147483649", "2147483647", -1},
      {"-4294967296", "0", -1},
      {"99999999999999999999", "1", 1},
      {"-99999999999999999999", "-1", -1},
      {"99999999999999999999", "99999999999999999998", 1},
      {"-99999999999999999999", "-99999999999999999998", -1},
      {"18446744073709551616", "0", 1},
      {"18446744073709551615", "-1", 1},
      {"18446744073709551617", "1", 1},
      {"9223372036854775808", "9223372036854775807", 1},
      {"-9223372036854775809", "-9223372036854775808", -1},
      {"-9223372036854775808", "9223372036854775808", -1},
      {"1000000000000000000000", "999999999999999999999", 1},
      {"-1000000000000000000000", "-999999999999999999999", -1},
      {"00000000000000000000000999", "1000", -1},
      {"0000000000000000000001000", "999", 1},
      {"-0000000000000000000001000", "-999", -1},
      {"123456789012345678901234567890", "123456789012345678901234567890", 0},
      {"123456789012345678901234567890", "123456789012345678901234567891", -1},
      {"123456789012345678901234567891", "123456789012345678901234567890", 1},
      {"-123456789012345678901234567890", "123456789012345678901234567890", -1},
      {"000000000000000000000000000000", "-00000000000000000000000000000", 0},
      {" 99999999999999999999 ", "\t99999999999999999999", 0},
      {"+99999999999999999999", "99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    for (const auto& op : comparisons) {
      int want = reference_compares(op, c.order) ? 0 : 1;
      expect_run({c.left, op, c.right}, want);
      int mirrored = reference_compares(op, -c.order) ? 0 : 1;
      expect_run({c.right, op, c.left}, mirrored);
    }
  }
}

TEST(IntegerComparison, HugeDigitRunsNeedNoDiagnostic) {
  std::string nines(5000, '9');
  std::string zeros(5000, '0');
  expect_run({nines, "-gt", "1"}, 0);
  expect_run({nines, "-eq", nines}, 0);
  expect_run({"-" + nines, "-lt", "-" + nines.substr(1)}, 0);
  expect_run({zeros + "5", "-eq", "5"}, 0);
  expect_run({"1" + zeros, "-gt", nines}, 0);
  expect_run({"1" + zeros, "-ne", "1" + zeros + "0"}, 0);
}

TEST(IntegerComparison, StringOperatorsDoNotCompareNumerically) {
  expect_run({"007", "=", "7"}, 1);
  expect_run({"007", "!=", "7"}, 0);
  expect_run({"-0", "=", "0"}, 1);
}

TEST(IntegerComparison, InsideTheGrammar) {
  expect_run({"!", "4294967296", "-eq", "0"}, 0);
  expect_run({"2147483648", "-lt", "0", "-o", ""}, 1);
  expect_run({"99999999999999999999", "-gt", "1", "-a", "-0", "-eq", "0"}, 0);
  expect_run({"(", "007", "-eq", "7", ")"}, 0);
}

// Length operands: "-l WORD" stands for the byte count of WORD.
TEST(LengthOperands, ByteCountsOnEitherSide) {
  struct length_case {
    std::vector<std::string> words;
    int status;
  };
  std::string long_word(131071, 'a');  // the largest word the kernel passes
  const std::vector<length_case> cases = {
      {{"-l", "abc", "-eq", "3"}, 0},
      {{"-l", "abc", "-gt", "2"}, 0},
      {{"-l", "abc", "-lt", "3"}, 1},
      {{"-l", "", "-eq", "0"}, 0},
      {{"-l", "   ", "-eq", "3"}, 0},
      {{"-l", "\t", "-eq", "1"}, 0},
      {{"-l", "-5", "-eq", "2"}, 0},
      {{"-l", "12345", "-eq", "5"}, 0},
      {{"-l", "12345", "-eq", "12345"}, 1},
      {{"-l", "\xc3\xa9", "-eq", "2"}, 0},                              // one two-byte character
      {{"-l", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "-eq", "9"}, 0},  // three three-byte characters
      {{"-l", "\xf0\x9f\x98\x80", "-eq", "4"}, 0},                      // one four-byte character
      {{"-l", "\xff\xfe", "-eq", "2"}, 0},                              // bytes that are no text at all
      {{"-l", "-l", "-eq", "2"}, 0},
      {{"-l", "-eq", "-eq", "3"}, 0},
      {{"-l", "x", "-eq", " 00001\t"}, 0},
      {{"5", "-gt", "-l", "abcd"}, 0},
      {{"4", "-eq", "-l", "abcd"}, 0},
      {{"3", "-eq", "-l", "-eq"}, 0},
      {{"-5", "-lt", "-l", ""}, 0},
      {{"0", "-eq", "-l", ""}, 0},
      {{"-l", "ab", "-lt", "-l", "abc"}, 0},
      {{"-l", "abc", "-gt", "-l", "ab"}, 0},
      {{"-l", "abc", "-eq", "-l", "xyz"}, 0},
      {{"-l", "abc", "-ne", "-l", "xyz"}, 1},
      {{"-l", "", "-le", "-l", ""}, 0},
      {{"-l", "\xc3\xa9", "-eq", "-l", "ab"}, 0},
      {{"-l", "abc", "-lt", "99999999999999999999"}, 0},
      {{"-l", "abc", "-lt", "4294967296"}, 0},
      {{"-l", "abc", "-eq", "4294967299"}, 1},
      {{"-l", "abc", "-gt", "-4294967296"}, 0},
      {{"-l", "abc", "-gt", "-99999999999999999999"}, 0},
      {{"18446744073709551619", "-eq", "-l", "abc"}, 1},
      {{"-l", long_word, "-eq", "131071"}, 0},
      {{"-l", long_word, "-gt", "-l", long_word.substr(1)}, 0},
      // Inside the grammar the cursor moves past all four or five words.
      {{"-l", "abc", "-eq", "3", "-a", "x"}, 0},
      {{"-l", "abc", "-eq", "3", "-a", ""}, 1},
      {{"x", "-a", "-l", "ab", "-lt", "-l", "abc"}, 0},
      {{"-l", "ab", "-lt", "-l", "abc", "-a", "5", "-gt", "-l", "abcd"}, 0},
      {{"!", "-l", "abc", "-eq", "3"}, 1},
  };
  for (const auto& c : cases) expect_run(c.words, c.status);
}

TEST(LengthOperands, DiagnosticsAroundLengths) {
  struct length_diag {
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<length_diag> cases = {
      // A "-l" that is the last word is a plain operand, so it is no integer.
      {{"5", "-eq", "-l"}, "cond: integer expression expected after -eq\n"},
      {{"2", "-ge", "-l"}, "cond: integer expression expected after -ge\n"},
      {{"-l", "ab", "-eq", "-l"}, "cond: integer expression expected after -eq\n"},
      {{"-l", "abc", "-lt", "x"}, "cond: integer expression expected after -lt\n"},
      {{"x", "-lt", "-l", "abc"}, "cond: integer expression expected before -lt\n"},
      {{"-l", "abc", "-ne", ""}, "cond: integer expression expected after -ne\n"},
      // "-l" before the operator needs the operator two places on.
      {{"-l", "=", "x"}, "cond: x: binary operator expected\n"},
      {{"-l", "!=", "x"}, "cond: x: binary operator expected\n"},
      {{"-l", "-eq", "3"}, "cond: 3: binary operator expected\n"},
      {{"-l", "=", "-l"}, "cond: -l: binary operator expected\n"},
      {{"-l", "=", "x", "-a", "y"}, "cond: x: binary operator expected\n"},
      {{"-l", "abc", "-a", "x", "y"}, "cond: -l: unary operator expected\n"},
      {{"-l", "abc", "xyz", "3"}, "cond: -l: unary operator expected\n"},
      {{"-l", "abc", "-eq", "3", "4"}, "cond: too many arguments\n"},
      // File comparisons refuse length operands on either side, before any lookup.
      {{"-l", "a", "-nt", "b"}, "cond: -nt does not accept -l\n"},
      {{"a", "-nt", "-l", "b"}, "cond: -nt does not accept -l\n"},
      {{"-l", "a", "-nt", "-l", "b"}, "cond: -nt does not accept -l\n"},
      {{"-l", "a", "-ot", "b"}, "cond: -ot does not accept -l\n"},
      {{"a", "-ot", "-l", "b"}, "cond: -ot does not accept -l\n"},
      {{"-l", "/", "-ot", "-l", "/"}, "cond: -ot does not accept -l\n"},
      {{"-l", "a", "-ef", "b"}, "cond: -ef does not accept -l\n"},
      {{"/", "-ef", "-l", "/"}, "cond: -ef does not accept -l\n"},
      {{"-l", "/", "-ef", "-l", "/"}, "cond: -ef does not accept -l\n"},
      {{"x", "-a", "-l", "/", "-ef", "/"}, "cond: -ef does not accept -l\n"},
  };
  for (const auto& c : cases) expect_run(c.words, 1, c.err);
  run_options bracket;
  bracket.argv0 = "[";
  expect_run({"/", "-nt", "-l", "/", "]"}, 1, "[: -nt does not accept -l\n", bracket);
  // The closing "]" is no word for a "-l" to measure.
  expect_run({"5", "-eq", "-l", "]"}, 1, "[: integer expression expected after -eq\n", bracket);
  expect_run({"-l", "abc", "-eq", "3", "]"}, 0, "", bracket);
  expect_run({"1", "-eq", "-l", "]", "]"}, 0, "", bracket);
}

// "=" and "!=" with length operands: a "-l" before the operator makes the
// next word a plain string; a "-l" after it is consumed with its word.
TEST(LengthOperands, StringComparisonsConsumeLengthForms) {
  expect_run({"-l", "abc", "=", "abc"}, 0);
  expect_run({"-l", "abc", "=", "3"}, 1);
  expect_run({"-l", "abc", "!=", "3"}, 0);
  expect_run({"-l", "abc", "!=", "abc"}, 1);
  expect_run({"-l", "", "=", ""}, 0);
  // A "-l" as the last word is a plain string.
  expect_run({"x", "=", "-l"}, 1);
  expect_run({"-l", "=", "-l"}, 1, "cond: -l: binary operator expected\n");
  expect_run({"x", "!=", "-l"}, 0);
  expect_run({"-l", "x", "=", "-l"}, 1);
  expect_run({"-l", "-l", "=", "-l"}, 0);
  // Right "-l" forms: what they compare is not fixed, but the words are
  // consumed (4, or 5 with a left "-l") without any diagnostic.
  const std::vector<std::vector<std::string>> consumed = {
      {"x", "=", "-l", "y", "-o", "z"},
      {"x", "!=", "-l", "y", "-o", "z"},
      {"3", "=", "-l", "abc", "-o", "z"},
      {"-l", "abc", "=", "-l", "abc", "-o", "z"},
      {"-l", "abc", "!=", "-l", "xyz", "-o", "z"},
      {"(", "x", "=", "-l", "y", ")", "-o", "z"},
  };
  for (const auto& words : consumed) expect_run(words, 0);
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"x", "=", "-l", "y"}, {"-l", "abc", "=", "-l", "abc"}, {"3", "!=", "-l", "abc"}}) {
    run_result r = run_cond(words);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << describe_args(words) << " status " << r.status;
    EXPECT_EQ(r.err, "") << describe_args(words);
  }
}

}  // namespace
