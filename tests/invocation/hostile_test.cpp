// Hostile input, end to end: words as long as the kernel passes, integers
// of a hundred thousand digits, bytes that are no text, vectors near the
// kernel's limit, no vector at all, environments empty, odd and near the
// kernel's limit, missing and full standard streams, descriptors and file
// names far out of range. Every one of them has a definite answer,
// and the binary must give it without crashing.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <climits>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "descriptor_pairs.h"
#include "emulator.h"
#include "exec_area.h"
#include "expect_run.h"
#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"

namespace {

// The kernel's limit for one word: 32 pages including the terminating NUL.
constexpr size_t max_word = 131072 - 1;

std::string operator*(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

const std::string digits_100k = "1" + std::string("0") * 99999;  // 10^99999

run_options with_child_step(std::function<void()> step) {
  run_options options;
  options.in_child = std::move(step);
  return options;
}

TEST(HostileInput, WordsAsLongAsTheKernelPasses) {
  const std::string word(max_word, 'w');
  std::string other = word;
  other.back() = 'v';
  const std::string length = std::to_string(max_word);
  expect_runs({
      {{word}, 0, ""},
      {{"-n", word}, 0, ""},
      {{"-z", word}, 1, ""},
      {{word, "=", word}, 0, ""},
      {{word, "=", other}, 1, ""},
      {{word, "!=", other}, 0, ""},
      {{"-l", word, "-eq", length}, 0, ""},
      {{"-l", word, "-gt", "-l", other}, 1, ""},
      {{"!", word, "-a", "-n", word}, 1, ""},
      {{"(", word, ")", "-o", word}, 0, ""},
      // Diagnostics show the long word whole.
      {{"x", word, "y"}, 1, "cond: " + word + ": binary operator expected\n"},
      {{"(", "x", word}, 1, "cond: ')' expected, found " + word + "\n"},
      {{word, "-eq", "1"}, 1, "cond: integer expression expected before -eq\n"},
      {{"1", "-ge", word}, 1, "cond: integer expression expected after -ge\n"},
      {{word, "x"}, 1, "cond: argument expected\n"},
  });

  // Entry 0 may be just as long; the diagnostics begin with it.
  run_options long_name;
  long_name.argv0 = word;
  expect_run({{"x", "y"}, 1, word + ": argument expected\n"}, long_name);
  expect_run({{"x"}, 0, ""}, long_name);
}

// Integers compare exactly, at any number of digits.
TEST(HostileInput, IntegersOfAHundredThousandDigits) {
  const std::string big = digits_100k;
  std::string big_plus_one = big;
  big_plus_one.back() = '1';
  const std::string zeros = std::string("0") * 100000;
  const std::string nines = std::string("9") * 100000;
  expect_runs({
      {{big, "-gt", "99999"}, 0, ""},
      {{big, "-eq", big}, 0, ""},
      {{big, "-ne", big}, 1, ""},
      {{big, "-le", big}, 0, ""},
      {{big, "-lt", big}, 1, ""},
      {{big_plus_one, "-gt", big}, 0, ""},
      {{big, "-ge", big_plus_one}, 1, ""},
      {{nines, "-lt", big}, 1, ""},  // 100,000 nines outnumber 10^99999
      {{"-" + big, "-lt", "0"}, 0, ""},
      {{"-" + big, "-lt", "-" + nines}, 1, ""},
      {{"-" + big, "-eq", "-" + big}, 0, ""},
      {{"-" + big, "-ne", big}, 0, ""},
      {{"+" + big, "-eq", big}, 0, ""},
      {{" \t" + big + "\t ", "-eq", big}, 0, ""},
      // Leading zeros carry no value, however many there are.
      {{zeros + "7", "-eq", "7"}, 0, ""},
      {{zeros, "-eq", "0"}, 0, ""},
      {{"-" + zeros, "-eq", zeros}, 0, ""},
      {{"-" + zeros, "-lt", "0"}, 1, ""},
      // The length of a long word against a long number.
      {{"-l", std::string(max_word, 'x'), "-lt", big}, 0, ""},
      // No wrap-around at 32 or 64 bits.
      {{"4294967296", "-eq", "0"}, 1, ""},
      {{"18446744073709551616", "-gt", "18446744073709551615"}, 0, ""},
      {{"-9223372036854775809", "-lt", "-9223372036854775808"}, 0, ""},
      // Bad integers are bad at any length; the word is never shown.
      {{big + "x", "-eq", "1"}, 1, "cond: integer expression expected before -eq\n"},
      {{"1", "-lt", big + " 1"}, 1, "cond: integer expression expected after -lt\n"},
      {{"--" + big, "-eq", "1"}, 1, "cond: integer expression expected before -eq\n"},
  });
}

TEST(HostileInput, BytesAboveAsciiAndInvalidUtf8) {
  expect_runs({
      {{"\xff"}, 0, ""},
      {{"\xc3\x28", "=", "\xc3\x28"}, 0, ""},  // invalid sequence
      {{"\xc3\xa9", "!=", "\xe9"}, 0, ""},     // two encodings of one letter
      {{"\xc3\xa9", "=", "\xe9"}, 1, ""},
      {{"-n", "\x80"}, 0, ""},                          // a lone continuation byte
      {{"-l", "\xc3\xa9", "-eq", "2"}, 0, ""},          // lengths count bytes
      {{"-l", "\xe2\x82", "-eq", "2"}, 0, ""},          // a cut-off sequence
      {{"-l", "\xf4\x90\x80\x80", "-eq", "4"}, 0, ""},  // beyond the last code point
      {{"\xed\xa0\x80", "=", "\xed\xa0\x80"}, 0, ""},   // an encoded surrogate
      // Digits of other scripts and non-breaking spaces are no integer words.
      {{"\xd9\xa3", "-eq", "3"}, 1, "cond: integer expression expected before -eq\n"},
      {{"3", "-eq", "\xef\xbc\x93"}, 1, "cond: integer expression expected after -eq\n"},
      {{"3\xc2\xa0", "-eq", "3"}, 1, "cond: integer expression expected before -eq\n"},
      // Lookalikes of operators are ordinary words, shown byte for byte.
      {{"x", "\xef\xbc\x9d", "x"}, 1, "cond: \xef\xbc\x9d: binary operator expected\n"},
      {{"-\xe9", "x"}, 1, "cond: -\xe9: unary operator expected\n"},
      {{"-\xff", "x", "-a", "y"}, 1, "cond: -\xff: unary operator expected\n"},
      {{"\xff\xfe", "-a", "\x80"}, 0, ""},
      {{"-e", "/nonexistent-\xff\xfe"}, 1, ""},
  });

  run_options odd_name;
  odd_name.argv0 = "\xff\xfe[";
  expect_run({{"x", "y"}, 1, "\xff\xfe[: argument expected\n"}, odd_name);
}

TEST(HostileInput, NewlinesCarriageReturnsAndControlBytes) {
  std::string all_controls;
  for (int c = 1; c < 0x20; ++c) all_controls += static_cast<char>(c);
  all_controls += '\x7f';
  expect_runs({
      // As string operands they are bytes like any other.
      {{"a\nb", "=", "a\nb"}, 0, ""},
      {{"a\n", "=", "a"}, 1, ""},
      {{"a\r\n", "!=", "a\n"}, 0, ""},
      {{"\r"}, 0, ""},
      {{"-n", "\n"}, 0, ""},
      {{"-z", "\x01"}, 1, ""},
      {{all_controls, "=", all_controls}, 0, ""},
      {{"-l", all_controls, "-eq", "32"}, 0, ""},
      {{"\x1b[31m", "-a", "\x1b[0m"}, 0, ""},
      // Only space and tab are blanks in an integer word.
      {{"\t5 ", "-eq", "5"}, 0, ""},
      {{"5\n", "-eq", "5"}, 1, "cond: integer expression expected before -eq\n"},
      {{"5", "-eq", "\n5"}, 1, "cond: integer expression expected after -eq\n"},
      {{"5\r", "-lt", "6"}, 1, "cond: integer expression expected before -lt\n"},
      {{"\v5", "-gt", "4"}, 1, "cond: integer expression expected before -gt\n"},
      {{"4", "-ne", "\f5"}, 1, "cond: integer expression expected after -ne\n"},
      {{"4", "-le", "5\x7f"}, 1, "cond: integer expression expected after -le\n"},
      {{"\x01"
        "4",
        "-ge", "5"},
       1,
       "cond: integer expression expected before -ge\n"},
      // Diagnostics carry the offending word unchanged, line end and all.
      {{"x", "a\nb", "y"}, 1, "cond: a\nb: binary operator expected\n"},
      {{"-\n", "x"}, 1, "cond: -\n: unary operator expected\n"},
      {{"(", "x", "\r"}, 1, "cond: ')' expected, found \r\n"},
      // "-t" takes no word that is not an integer word: "1\n" is left over.
      {{"-t", "1\n"}, 1, ""},
      {{"-t", "1\n", "-a", "x"}, 1, "cond: too many arguments\n"},
  });
}

// The largest vector that the kernel takes, filled with words that make one
// long expression. The kernel counts every word with its NUL and its
// pointer against a quarter of the stack limit.
TEST(HostileInput, VectorNearArgMax) {
  long limit = sysconf(_SC_ARG_MAX);
  ASSERT_GT(limit, 0);
  if (limit > 6L * 1024 * 1024) limit = 6L * 1024 * 1024;     // the kernel's own ceiling
  const size_t budget = static_cast<size_t>(limit) * 9 / 10;  // room for the path and entry 0
  auto chain = [budget](const std::string& operand, const std::string& connective, const std::string& last) {
    std::vector<std::string> words{operand};
    size_t used = exec_word_area(operand);
    const size_t pair = exec_word_area(connective) + exec_word_area(operand);
    while (used + pair < budget) {
      words.push_back(connective);
      words.push_back(operand);
      used += pair;
    }
    words.back() = last;
    return words;
  };
  const std::string filler(1000, 'f');
  std::vector<std::string> and_true = chain("x", "-a", "x");
  ASSERT_GT(and_true.size(), 100000u);  // really near the limit, not a token list
  std::vector<std::string> bracket = and_true;
  bracket.push_back("]");
  run_options bracket_form;
  bracket_form.argv0 = "[";

  expect_runs({
      {and_true, 0, ""},
      {chain("x", "-a", ""), 1, ""},  // every term counts: the last one is false
      {chain("", "-o", "x"), 0, ""},  // every term counts: the last one is true
      {chain("", "-o", ""), 1, ""},
      {chain(filler, "-a", filler), 0, ""},
      {chain("-n", "-n", "-n"), 1, "cond: too many arguments\n"},
      {chain("x", "x", "x"), 1, "cond: too many arguments\n"},
  });
  expect_run({bracket, 0, ""}, bracket_form);
  expect_run({and_true, 1, "[: missing `]'\n"}, bracket_form);
}

// No entry 0 at all. A recent kernel puts an empty word in its place; either
// way there is no expression word.
TEST(HostileInput, EmptyVector) {
  run_options none;
  none.no_argv0 = true;
  expect_run({{}, 1, ""}, none);
  none.env = {"POSIXLY_CORRECT=1"};
  expect_run({{}, 1, ""}, none);
}

// The environment shares the kernel's room with the vector, and the program
// reads nothing from it that changes an answer. None at all, odd entries
// and one that fills most of the room give the same answers and outputs.
TEST(HostileInput, EnvironmentsEmptyOddAndNearArgMax) {
  long limit = sysconf(_SC_ARG_MAX);
  ASSERT_GT(limit, 0);
  if (limit > 6L * 1024 * 1024) limit = 6L * 1024 * 1024;     // the kernel's own ceiling
  const size_t budget = static_cast<size_t>(limit) * 8 / 10;  // room for the path and the words
  auto filled = [budget](const std::string& prefix, size_t value_size) {
    std::vector<std::string> env;
    const std::string value(value_size, 'v');
    size_t used = 0;
    for (size_t i = 0; used < budget; ++i) {
      env.push_back(prefix + std::to_string(i) + "=" + value);
      used += exec_word_area(env.back());
    }
    env.pop_back();  // the one that crossed the budget
    return env;
  };
  std::vector<std::string> many_small = filled("V", 1);
  ASSERT_GT(many_small.size(), 50000u);  // really near the limit
  std::vector<std::string> few_huge = filled("H", max_word - 16);
  std::vector<std::string> posix_last = many_small;
  posix_last.back() = "POSIXLY_CORRECT=1";
  const std::vector<std::pair<std::string, std::vector<std::string>>> environments = {
      {"empty", {}},
      {"odd entries", {"", "=", "POSIXLY_CORRECT", "=POSIXLY_CORRECT=1", "POSIXLY_CORRECTX=1", "\xff=\x01"}},
      {"POSIXLY_CORRECT set", {"POSIXLY_CORRECT=1"}},
      {"POSIXLY_CORRECT empty", {"POSIXLY_CORRECT="}},
      {"many small variables", many_small},
      {"few huge variables", few_huge},
      {"many small variables, POSIXLY_CORRECT last", posix_last},
  };
  // {words, status, standard error, standard output}
  const std::vector<run_case> cases = {
      {{"x"}, 0, "", ""},
      {{"x", "=", "x", "-a", "!", "-z", "x"}, 0, "", ""},
      {{"-t", "1"}, 1, "", ""},
      {{"x", "y"}, 1, "cond: argument expected\n", ""},
      {{"-q", "x"}, 1, "cond: -q: unary operator expected\n", ""},
      {{"1", "-lt", "z"}, 1, "cond: integer expression expected after -lt\n", ""},
      {{"--version"}, 0, "", version_line},
      {{"--ver", "x"}, 1, "cond: argument expected\n", ""},
  };
  // Under an emulator a start with tens of thousands of variables takes a
  // minute and more (emulator.h).
  std::string not_run;
  for (const auto& [name, env] : environments) {
    if (env.size() > 10000 && !test_emulator().empty()) {
      not_run += (not_run.empty() ? "" : ", ") + name;
      continue;
    }
    SCOPED_TRACE(name);
    run_options options;
    options.env = env;
    expect_runs(cases, options);
  }
  if (!not_run.empty())
    GTEST_SKIP() << test_emulator() << " starts a program with " << many_small.size()
                 << " variables hundreds of times slower than natively; not run: " << not_run;
}

TEST(HostileInput, ClosedStandardStreams) {
  auto closed = [](std::vector<int> fds) {
    return with_child_step([fds] {
      for (int fd : fds) close(fd);
    });
  };
  // Standard error closed: a diagnostic still ends with status 1.
  expect_runs(
      {
          {{"x", "y"}, 1, ""},
          {{"(", "x"}, 1, ""},
          {{"1", "-eq", "a"}, 1, ""},
          {{"x", "y", "z", "w", "v"}, 1, ""},
          {{"x"}, 0, ""},
          {{""}, 1, ""},
      },
      closed({2}));
  // Standard output closed: evaluations never write there.
  expect_runs(
      {
          {{"x"}, 0, ""},
          {{"x", "=", "x"}, 0, ""},
          {{""}, 1, ""},
          {{"-t"}, 0, ""},  // one word: not empty, no terminal check
          {{"-t", "1"}, 1, ""},
          {{"-t", "-a", "-t"}, 1, ""},
          {{"x", "y"}, 1, "cond: argument expected\n"},
          // The help text and the version line cannot be written.
          {{"--help"}, 1, "cond: write error\n"},
          {{"--version"}, 1, "cond: write error\n"},
      },
      closed({1}));
  // Both closed, and standard input too.
  expect_runs(
      {
          {{"x"}, 0, ""},
          {{""}, 1, ""},
          {{"x", "y"}, 1, ""},
          {{"--help"}, 1, ""},
          {{"--version"}, 1, ""},
          {{"-t", "0"}, 1, ""},
          {{"-t", "2"}, 1, ""},
      },
      closed({0, 1, 2}));
  run_options bracket = closed({1, 2});
  bracket.argv0 = "[";
  expect_runs({{{"x", "]"}, 0, ""}, {{"x", "y"}, 1, ""}, {{"--version", "]"}, 1, ""}}, bracket);
}

// Standard error on a full device: the diagnostic is lost, its status is
// not; and the help and version output fail as on a closed output.
TEST(HostileInput, FullStandardStreams) {
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full on this system";
  run_options options;
  options.stderr_fd = full;
  expect_runs({{{"x", "y"}, 1, ""}, {{"(", "x"}, 1, ""}, {{"x"}, 0, ""}}, options);
  options.stdout_fd = full;
  expect_runs({{{"--help"}, 1, ""}, {{"--version"}, 1, ""}, {{"-t", "1"}, 1, ""}}, options);
  close(full);
}

// A pseudo-terminal on standard input and output, so that a descriptor
// number that wrapped around to 0 or 1 would be found a terminal.
class TerminalStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tty.unlocked) GTEST_SKIP() << "no pseudo-terminal available";
    ASSERT_GE(tty.slave, 0);
  }
  pseudo_terminal tty;
};

TEST_F(TerminalStreams, HugeDescriptorNumbersNameNoTerminal) {
  run_options on_terminal;
  on_terminal.stdin_fd = tty.slave;
  on_terminal.stdout_fd = tty.slave;
  const std::string nines = std::string("9") * 100000;
  expect_runs(
      {
          // The terminal is there: descriptors 0 and 1, and the default.
          {{"-t"}, 0, ""},
          {{"-t", "0"}, 0, ""},
          {{"-t", " +1\t"}, 0, ""},
          {{"-t", "-0"}, 0, ""},
          {{"-t", "0000000000000000000001"}, 0, ""},
          // Numbers beyond int name no descriptor, whatever they wrap to.
          {{"-t", "4294967296"}, 1, ""},            // 2^32, 0 in 32 bits
          {{"-t", "4294967297"}, 1, ""},            // 2^32 + 1
          {{"-t", "18446744073709551617"}, 1, ""},  // 2^64 + 1
          {{"-t", "2147483648"}, 1, ""},
          {{"-t", "2147483647"}, 1, ""},
          {{"-t", "-1"}, 1, ""},
          {{"-t", "-4294967295"}, 1, ""},  // -(2^32 - 1), 1 in 32 bits
          {{"-t", digits_100k}, 1, ""},
          {{"-t", "1" + std::string("0") * 99990 + "1"}, 1, ""},
          {{"-t", nines}, 1, ""},
          {{"-t", "-" + nines}, 1, ""},
          {{"-t", "1048575"}, 1, ""},
          {{"!", "-t", "4294967297"}, 0, ""},
          {{"-t", "4294967297", "-o", "-t", "1"}, 0, ""},
      },
      on_terminal);
}

// Names longer than the platform takes are lookups that fail: false, and
// no diagnostic, whatever the name would name if it were shorter.
TEST(HostileInput, FileNamesOverPathMax) {
  temp_dir dir;
  const std::string file = dir / "file";
  ASSERT_NO_FATAL_FAILURE(write_file(file, "x", 0755));
  // Each names the existing directory or file, if only it were not too long.
  const std::string slashes(PATH_MAX, '/');
  const std::string dots = "/" + std::string("./") * (PATH_MAX / 2);
  // "/" then "./" n times then the file's name without its leading "/".
  auto padded_file = [&file](size_t n) { return "/" + std::string("./") * n + file.substr(1); };
  const std::string long_file = padded_file((PATH_MAX - file.size()) / 2 + 1);
  const std::string huge_file = padded_file((max_word - file.size()) / 2);
  const std::string long_component = dir / std::string(NAME_MAX + 1, 'c');
  ASSERT_GE(long_file.size(), static_cast<size_t>(PATH_MAX));
  ASSERT_LE(huge_file.size(), max_word);
  // Just inside the limit the same kinds of name work.
  const std::string fitting_dir = "/" + std::string("./") * ((PATH_MAX - 2) / 2);
  const std::string fitting_file = padded_file((PATH_MAX - 1 - file.size()) / 2);
  ASSERT_LT(fitting_dir.size(), static_cast<size_t>(PATH_MAX));
  ASSERT_LT(fitting_file.size(), static_cast<size_t>(PATH_MAX));

  std::vector<run_case> cases = {
      {{"-d", fitting_dir}, 0, ""},          {{"-f", fitting_file}, 0, ""},
      {{"-x", fitting_file}, 0, ""},         {{fitting_file, "-ef", file}, 0, ""},
      {{std::string(NAME_MAX, 'c')}, 0, ""},
  };
  for (const std::string& name : {slashes, dots, long_file, huge_file, long_component}) {
    for (const char* letter : {"-e", "-f", "-d", "-s", "-r", "-w", "-x", "-L", "-h", "-O", "-G", "-u", "-g",
                               "-k", "-b", "-c", "-p", "-S"})
      cases.push_back({{letter, name}, 1, ""});
    cases.push_back({{"!", "-e", name}, 0, ""});
    cases.push_back({{name, "-nt", file}, 1, ""});
    cases.push_back({{file, "-nt", name}, 1, ""});
    cases.push_back({{name, "-ot", file}, 1, ""});
    cases.push_back({{file, "-ot", name}, 1, ""});
    cases.push_back({{name, "-ef", name}, 1, ""});
    cases.push_back({{file, "-ef", name}, 1, ""});
    cases.push_back({{"-e", name, "-o", "-e", file}, 0, ""});
    cases.push_back({{name}, 0, ""});  // as a word it is just not empty
  }
  expect_runs(cases);
}

// A data limit as tight as a static program that does nothing can start
// under. cond must not reserve more: a run's storage grows only with what
// the run needs (a group list, a deep nesting), never with the worst case.
TEST(HostileInput, TightDataLimit) {
#ifdef COND_BINARY_SANITIZED
  GTEST_SKIP() << "a sanitized binary maps its shadow memory under any data limit";
#endif
  if (const std::string why = limit_not_applied(RLIMIT_DATA); !why.empty()) GTEST_SKIP() << why;
  for (rlim_t kib : {256, 384}) {
    SCOPED_TRACE("ulimit -d " + std::to_string(kib));
    run_options options = with_child_step([kib] {
      struct rlimit limit = {kib * 1024, kib * 1024};
      if (setrlimit(RLIMIT_DATA, &limit) != 0) fail_child_setup("setrlimit");
    });
    expect_runs(
        {
            {{"x"}, 0, ""},
            {{"-n", "x", "-a", "x", "=", "x"}, 0, ""},
            {{"-r", "/", "-a", "-x", "/nonexistent"}, 1, ""},
            {{"(", "(", "x", ")", ")"}, 0, ""},
            {{"x", "y"}, 1, "cond: argument expected\n"},
        },
        options);
  }
}

}  // namespace
