// Which words are operators: the eleven binary operator words, the 22
// unary letters, and the keywords, each matching only as a whole word.
#include <gtest/gtest.h>

#include <algorithm>

#include "expect_run.h"

namespace {

const char* const missing_file = "/nonexistent/cond-test";

// Each binary operator is recognised in the middle of three words and in
// the grammar; the answers show that the right comparison ran.
TEST(Operators, BinaryWordsRecognised) {
  struct comparison {
    std::string left, op, right;
    int status;
  };
  const std::vector<comparison> comparisons = {
      {"x", "=", "x", 0},
      {"x", "=", "y", 1},
      {"x", "!=", "y", 0},
      {"x", "!=", "x", 1},
      {"1", "-eq", "1", 0},
      {"1", "-eq", "2", 1},
      {"1", "-ne", "2", 0},
      {"1", "-ne", "1", 1},
      {"1", "-lt", "2", 0},
      {"2", "-lt", "2", 1},
      {"2", "-le", "2", 0},
      {"3", "-le", "2", 1},
      {"3", "-gt", "2", 0},
      {"2", "-gt", "2", 1},
      {"2", "-ge", "2", 0},
      {"1", "-ge", "2", 1},
      {"/", "-ef", "/", 0},
      {"/", "-ef", missing_file, 1},
      {missing_file, "-nt", "/", 1},
      {"/", "-ot", missing_file, 1},
  };
  for (const auto& c : comparisons) {
    expect_run({{c.left, c.op, c.right}, c.status, ""});
    expect_run({{"x", "-a", c.left, c.op, c.right}, c.status, ""});
    expect_run({{c.left, c.op, c.right, "-a", "x"}, c.status, ""});
  }
}

// Near misses of the operator words are ordinary words: in the middle of
// three words nothing fits, and in the grammar the word is left over.
TEST(Operators, BinaryNearMissesAreWords) {
  for (const std::string word :
       {"",     "==", "=!", "!",   "!==",   "-l",   "-e", "-EQ",  "-Eq", "-eqq", "-eq ",
        " -eq", "eq", "-n", "-NT", "-nt\t", "--eq", "-",  "-lte", "=\n", "-ee"}) {
    expect_run({{"x", word, "x"}, 1, binary_expected(word)});
    expect_run({{"x", word, "x", "-a", "y"}, 1, too_many});
  }
}

// Every unary letter takes an operand; a missing file makes every file
// check false, the string checks look at the word itself.
TEST(Operators, UnaryLettersRecognised) {
  const std::string letters = "abcdefgkLhprsStuwxOGnz";
  for (char letter : letters) {
    std::string op = std::string("-") + letter;
    // "-t" takes a descriptor word; standard output is a pipe here.
    std::string operand = letter == 't' ? "1" : missing_file;
    int status = letter == 'n' ? 0 : 1;
    expect_run({{op, operand}, status, ""});
    expect_run({{"x", "-a", op, operand, "-o", ""}, status, ""});
    // As the last word every letter but "t" needs its operand.
    expect_run({{"x", "-a", "y", "-a", op}, 1, letter == 't' ? "" : argument_expected});
  }
}

// Letters outside the set, other case, and bytes that are no letters at all
// are reported with the whole word.
TEST(Operators, UnaryNonLettersRejected) {
  for (const std::string word : {"-l", "-o", "-i", "-A", "-E", "-N", "-Z", "-T", "-F",  "-D",    "-H",   "-y",
                                 "-m", "-q", "--", "-!", "-(", "-=", "-1", "- ", "-\t", "-\xe9", "-\x7f"}) {
    expect_run({{word, "x"}, 1, unary_expected(word)});
    expect_run({{"x", "-a", word, "y", "-a", "z"}, 1, unary_expected(word)});
  }
}

// Every three-byte word of "-" and two lower-case letters: only the nine
// operator words are taken for operators.
TEST(Operators, EveryDashPairOfLetters) {
  const std::vector<std::string> operators = {"-nt", "-ot", "-ef", "-eq", "-ne", "-lt", "-le", "-gt", "-ge"};
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b) {
      std::string word = {'-', a, b};
      bool is_operator = std::find(operators.begin(), operators.end(), word) != operators.end();
      if (!is_operator) expect_run({{"x", word, "x"}, 1, binary_expected(word)});
    }
}

// Every byte after "-": the 22 letters take an operand, every other byte
// is reported with the whole word.
TEST(Operators, EveryByteAfterDash) {
  const std::string letters = "abcdefgkLhprsStuwxOGnz";
  for (int c = 1; c < 256; ++c) {
    std::string word = {'-', static_cast<char>(c)};
    bool is_letter = letters.find(static_cast<char>(c)) != std::string::npos;
    if (is_letter)
      expect_run({{word, missing_file}, c == 'n' ? 0 : 1, ""});
    else
      expect_run({{word, missing_file}, 1, unary_expected(word)});
  }
}

// Longer words that begin like a unary operator are single words.
TEST(Operators, LongerDashWordsAreWords) {
  for (const std::string word : {"-nn", "-n ", "-fx", "-zz", "-ll", "-aa", "-oo", "-\xe9\xe9"}) {
    expect_run({{word, "x"}, 1, argument_expected});
    expect_run({{"x", "-a", word, "-a", "y"}, 0, ""});
  }
}

// The connectives and keywords match only the whole word; anything longer
// or shorter is a single word, and what follows it is left over.
TEST(Operators, KeywordsMatchWholeWords) {
  expect_runs({
      {{"x", "-aa", "y", "-a", "z"}, 1, too_many},
      {{"x", "-oo", "y", "-a", "z"}, 1, too_many},
      {{"x", "-a ", "y", "-a", "z"}, 1, too_many},
      {{"x", "-A", "y", "-a", "z"}, 1, too_many},
      {{"x", "-O", "y", "-o", "z"}, 1, too_many},
      {{"x", "-and", "y", "-a", "z"}, 1, too_many},
      // "!!" is a single word, not two negations.
      {{"!!", "", "-a", "x", "-a", "y"}, 1, too_many},
      {{"!!", "-a", "x", "-a", "y"}, 0, ""},
      {{"! ", "", "-a", "x", "-a", "y"}, 1, too_many},
      // "((" is a single word, not two parentheses.
      {{"((", "x", "-a", "y", ")", ")"}, 1, too_many},
      {{"((", "-a", "x", "-a", "y"}, 0, ""},
      {{"( ", "x", ")", "-a", "y"}, 1, too_many},
      {{"(", "x", "-a", "y", "))"}, 1, paren_expected("))")},
      // "-ll" is no length operand.
      {{"-ll", "abc", "-eq", "3", "-a", "x"}, 1, too_many},
      {{"-L", "abc", "-eq", "3", "-a", "x"}, 1, too_many},
  });
}

}  // namespace
