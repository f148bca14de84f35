// The option scanner in-process over its whole contract: scan orders and the
// reordering of operands, clusters and arguments, long-name lookup, the
// single-dash mode, diagnostics and result codes, and starting afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "options/scanner.h"
#include "output_capture.h"
#include "word_list.h"

namespace {

using options::argument_none;
using options::argument_optional;
using options::argument_required;
using options::long_option_entry;

// The value is compared in each test through the default of step::index: a case written as {{'?'}}
// demands that index_out still holds -7. No table position is negative, so a scanner that stores
// even 0 on an error makes the comparison fail.
constexpr int no_index = -7;     // index_out before a call; must survive errors
// No option character has this value, so storing one in optopt by mistake shows up. The tests of
// long options expect exactly this number back.
constexpr int no_optopt = 1234;  // optopt before a scan; long options leave it

// One call's answer.
struct step {
  // An option character or a table entry's result_value; 1 for an operand returned in place under
  // the minus mark; 0 when the value went through result_target; '?' or ':' for an error.
  int result;
  // Null and empty must stay apart: "--alpine=" gives an empty string, while "--beta" without "="
  // gives none.
  std::optional<std::string> arg = std::nullopt;  // optarg, or none when null
  int index = no_index;                           // what index_out holds afterwards
  // All three members count, so a case that leaves out arg and index still claims a null optarg
  // and an untouched index_out.
  bool operator==(const step&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of step.
// Without it a failed comparison would not show the members in readable form.
void PrintTo(const step& s, std::ostream* os) {
  *os << "{" << s.result;
  // Only visible ASCII is shown as a character as well. {'x'} prints as {120 'x', null, -7}, while
  // 1, 1000 and -2 stay plain numbers.
  if (s.result > 32 && s.result < 127) *os << " '" << static_cast<char>(s.result) << "'";
  *os << ", " << (s.arg ? "\"" + *s.arg + "\"" : std::string("null")) << ", " << s.index << "}";
}

// Which entry point a scan goes through.
enum class mode { short_only, two_dash, single_dash };

// The short-only entry point takes neither table nor index_out, so in that mode both are ignored
// and the index keeps its start value.
int call(mode m, word_list& words, const char* chars, const long_option_entry* table, int* index_out) {
  switch (m) {
    case mode::short_only: return options::scan_options(words.count(), words.list(), chars);
    case mode::two_dash:
      return options::scan_options_long(words.count(), words.list(), chars, table, index_out);
    case mode::single_dash:
      return options::scan_options_single_dash(words.count(), words.list(), chars, table, index_out);
  }
  // Only a mode outside the enum gets here. No case expects -100, so such a call fails its
  // comparison.
  return -100;
}

// Makes one call and copies what it left behind. optarg is turned into a string of its own at
// once, because the next call changes it and the steps outlive the word list that scan_all builds.
step next_step(mode m, word_list& words, const char* chars, const long_option_entry* table) {
  int index = no_index;
  int result = call(m, words, chars, table, &index);
  step s{result};
  if (options::optarg != nullptr) s.arg = std::string(options::optarg);
  s.index = index;
  return s;
}

// Results of the calls up to, not including, the -1 that ends the scan.
struct scan_outcome {
  std::vector<step> steps;
  std::vector<std::string> list;  // the vector after the scan
  // Like optopt below, copied from the scanner's global once the scan has ended; the next scan
  // overwrites both globals.
  int optind;
  int optopt;
  std::string err;
};

// Runs one complete scan from a known start. The globals are set on each call, since an earlier
// scan in the same process may have left an operand position, silenced messages or an old optopt.
// The words come by value, so reordering never reaches the caller's list.
scan_outcome scan_all(std::vector<std::string> words, const char* chars,
                      const long_option_entry* table = nullptr, mode m = mode::short_only) {
  word_list list(std::move(words));
  // Zero asks for a fresh start, with the ordering mark and the environment read again. A value of
  // 1 would carry on in the order and mode of the scan before.
  options::optind = 0;
  options::opterr = 1;
  options::optopt = no_optopt;
  scan_outcome outcome;
  output_capture capture(2);
  // No case here needs more than six calls, the last one giving -1. The limit keeps a scanner that
  // never ends from hanging the test: it then leaves 30 steps, which match no expected list.
  for (int calls = 0; calls < 30; ++calls) {
    step s = next_step(m, list, chars, table);
    if (s.result == -1) {
      // The closing step is not stored in the outcome, so this is the one place where its optarg
      // can be checked.
      EXPECT_EQ(s.arg, std::nullopt) << "optarg after -1";
      break;
    }
    outcome.steps.push_back(s);
  }
  outcome.err = capture.finish();
  outcome.list = list.current();
  outcome.optind = options::optind;
  outcome.optopt = options::optopt;
  return outcome;
}

// The scanner's state and the environment belong to the whole process. Clearing POSIXLY_CORRECT
// beforehand keeps the user's own setting out of the results, and the cleanup keeps a failed or
// silenced scan from reaching the next test.
class Scanner : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("POSIXLY_CORRECT"); }
  void TearDown() override {
    unsetenv("POSIXLY_CORRECT");
    options::optind = 0;
    options::opterr = 1;
  }
};

// The table of long options used by most cases below.
const long_option_entry greek[] = {
    {"alpha", argument_none, nullptr, 'A'},
    {"alpine", argument_required, nullptr, 'P'},
    {"beta", argument_optional, nullptr, 'B'},
    {nullptr, 0, nullptr, 0},
};

using words = std::vector<std::string>;

// The whole list: entry 0, then the words behind it.
words behind(const std::string& entry0, const words& rest) {
  // Entry 0 is the program name and is never scanned, so the first word of a case sits at index 1.
  // An optind of 2 therefore means that one word has been used up.
  words list = {entry0};
  list.insert(list.end(), rest.begin(), rest.end());
  return list;
}

// POSIXLY_CORRECT as a case gives it: its value, or null for unset.
void set_posix(const char* value) {
  // This tests the pointer, not the text: "" still sets the variable, to an empty value, which the
  // scanner has to treat as set.
  if (value)
    setenv("POSIXLY_CORRECT", value, 1);
  else
    unsetenv("POSIXLY_CORRECT");
}

// Each case checks the options, the final order of the words and optind, which must point at the
// first word left over. In the default order the sample becomes p -x -y -- a b c -z d, so optind
// is 4, the place of "a". Under the minus mark nothing moves and optind is 7, just behind "--".
TEST_F(Scanner, OrdersAndReordering) {
  struct order_case {
    const char* name;
    const char* chars;
    const char* posix;  // value of POSIXLY_CORRECT, or null for unset
    words in;
    std::vector<step> steps;
    words out;
    int optind;
  };
  // "-z" is in none of the option strings used with this list. Standing behind "--" it must come
  // through as an operand, with no error and no message.
  const words sample = {"p", "a", "-x", "b", "-y", "c", "--", "-z", "d"};
  // Reordering swaps a block of operands with the block of options behind it, and both blocks keep
  // their inner order. The cases vary which block is longer: with a b c before -y 1, three words
  // trade places with two, and optind ends at 3.
  const order_case cases[] = {
      {"default order moves operands behind the options and the end marker",
       "xy",
       nullptr,
       sample,
       {{'x'}, {'y'}},
       {"p", "-x", "-y", "--", "a", "b", "c", "-z", "d"},
       4},
      {"plus mark stops at the first operand", "+xy", nullptr, sample, {}, sample, 1},
      {"minus mark returns operands in place",
       "-xy",
       nullptr,
       sample,
       {{1, "a"}, {'x'}, {1, "b"}, {'y'}, {1, "c"}},
       sample,
       7},
      {"required argument moves along with its option",
       "xy:",
       nullptr,
       {"p", "a", "b", "-x", "c", "-y", "1", "e", "f", "-x"},
       {{'x'}, {'y', "1"}, {'x'}},
       {"p", "-x", "-y", "1", "-x", "a", "b", "c", "e", "f"},
       5},
      {"POSIXLY_CORRECT without a mark stops at the first operand", "xy", "1", sample, {}, sample, 1},
      {"POSIXLY_CORRECT empty counts as set", "xy", "", sample, {}, sample, 1},
      {"POSIXLY_CORRECT does not override the minus mark",
       "-xy",
       "",
       sample,
       {{1, "a"}, {'x'}, {1, "b"}, {'y'}, {1, "c"}},
       sample,
       7},
      {"operand block longer than the option block",
       "y:",
       nullptr,
       {"p", "a", "b", "c", "-y", "1", "d"},
       {{'y', "1"}},
       {"p", "-y", "1", "a", "b", "c", "d"},
       3},
      {"option block longer than the operand block",
       "y:",
       nullptr,
       {"p", "a", "-y", "1"},
       {{'y', "1"}},
       {"p", "-y", "1", "a"},
       3},
      {"end marker first ends the scan behind it",
       "x",
       nullptr,
       {"p", "--", "-x", "a"},
       {},
       {"p", "--", "-x", "a"},
       2},
      {"end marker as the last word", "x", nullptr, {"p", "-x", "--"}, {{'x'}}, {"p", "-x", "--"}, 3},
      {"lone dash and empty word are operands",
       "x",
       nullptr,
       {"p", "-", "", "-x"},
       {{'x'}},
       {"p", "-x", "-", ""},
       2},
      {"no words at all", "x", nullptr, {"p"}, {}, {"p"}, 1},
      {"operands at the end stay where they are",
       "x",
       nullptr,
       {"p", "-x", "a", "b"},
       {{'x'}},
       {"p", "-x", "a", "b"},
       2},
      {"plus mark takes options before the first operand",
       "+x",
       nullptr,
       {"p", "-x", "a", "-x"},
       {{'x'}},
       {"p", "-x", "a", "-x"},
       2},
      {"minus mark passes the end marker",
       "-x",
       nullptr,
       {"p", "a", "--", "b"},
       {{1, "a"}},
       {"p", "a", "--", "b"},
       3},
      {"minus mark with nothing behind the end marker",
       "-x",
       nullptr,
       {"p", "-x", "--"},
       {{'x'}},
       {"p", "-x", "--"},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the scan, which reads the variable when it starts. A null also removes
    // the value that the case before may have set.
    set_posix(c.posix);
    scan_outcome outcome = scan_all(c.in, c.chars);
    EXPECT_EQ(outcome.steps, c.steps);
    EXPECT_EQ(outcome.list, c.out);
    EXPECT_EQ(outcome.optind, c.optind);
    EXPECT_EQ(outcome.err, "");
  }
}

// In "abc:d::" a and b take no argument, c requires one and d may have one. The rest of the word
// is the argument if there is any, so "-ca" is c with "a" and not two options. Otherwise c takes
// the next word whatever it looks like, even "--" or "-c", and optind moves one further.
TEST_F(Scanner, ClustersAndArguments) {
  struct cluster_case {
    const char* chars;
    words in;  // behind entry 0
    std::vector<step> steps;
    int optind;
  };
  const cluster_case cases[] = {
      {"abc:d::", {"-ab"}, {{'a'}, {'b'}}, 2},
      {"abc:d::", {"-cfoo"}, {{'c', "foo"}}, 2},
      {"abc:d::", {"-c", "bar"}, {{'c', "bar"}}, 3},
      {"abc:d::", {"-d"}, {{'d'}}, 2},
      {"abc:d::", {"-dbaz"}, {{'d', "baz"}}, 2},
      {"abc:d::", {"-d", "x"}, {{'d'}}, 2},  // an optional argument never takes the next word
      {"abc:d::", {"-acfoo"}, {{'a'}, {'c', "foo"}}, 2},
      {"abc:d::", {"-ca"}, {{'c', "a"}}, 2},
      {"abc:d::", {"-ad", "-b"}, {{'a'}, {'d'}, {'b'}}, 3},
      {"abc:d::", {"-ab", "-c", "--"}, {{'a'}, {'b'}, {'c', "--"}}, 4},
      {"c:", {"-c", "--"}, {{'c', "--"}}, 3},
      {"c:", {"-c", "-c"}, {{'c', "-c"}}, 3},
      {"c:", {"-c", ""}, {{'c', ""}}, 3},
      {"x-", {"--x"}, {{'-'}, {'x'}}, 2},  // without a table "--x" is a cluster
  };
  for (const auto& c : cases) {
    const words in = behind("p", c.in);
    SCOPED_TRACE(testing::PrintToString(in) + " with " + c.chars);
    scan_outcome outcome = scan_all(in, c.chars);
    EXPECT_EQ(outcome.steps, c.steps);
    EXPECT_EQ(outcome.optind, c.optind);
    EXPECT_EQ(outcome.err, "");
  }
}

// A name matches an entry if it is equal to it or is the start of just one. "--alph" can only be
// alpha, while "--al" starts both alpha and alpine and gives '?'. An exact name wins wherever it
// stands in the table. The index expected in a step is the entry's position in the table.
TEST_F(Scanner, LongLookup) {
  static int target = 0;
  // The longer name comes first, so "--ab" meets abc as a possible abbreviation before its exact
  // entry. A lookup that stopped at the first start would return 1000 instead of 2000.
  static const long_option_entry starts[] = {
      {"abc", argument_none, nullptr, 1000},
      {"ab", argument_none, nullptr, 2000},
      {nullptr, 0, nullptr, 0},
  };
  // Here "--ab" has already started two entries, abc and abd, when the exact one is reached. The
  // lookup must not report it as ambiguous before it has seen the whole table.
  static const long_option_entry late_exact[] = {
      {"abc", argument_none, nullptr, 1000},
      {"abd", argument_none, nullptr, 3000},
      {"ab", argument_none, nullptr, 2000},
      {nullptr, 0, nullptr, 0},
  };
  // For "--=x", whose name part is empty. An empty name starts every entry: with this one-entry
  // table it is a valid abbreviation, with the two entries of starts it is ambiguous.
  static const long_option_entry single[] = {
      {"only", argument_optional, nullptr, 'O'},
      {nullptr, 0, nullptr, 0},
  };
  // "--helpx" is longer than the entry's name and "--HELP" differs in case; neither may match.
  static const long_option_entry help[] = {
      {"help", argument_none, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  // With a target given, the call stores 42 there and returns 0. The second entry has none and
  // returns its value directly.
  static const long_option_entry flags[] = {
      {"flag", argument_none, &target, 42},
      {"other", argument_none, nullptr, 'o'},
      {nullptr, 0, nullptr, 0},
  };
  // Any int is a result value, also the negative ones that the scanner
  // might be tempted to use for its own bookkeeping.
  static const long_option_entry negative[] = {
      {"minus-two", argument_none, nullptr, -2},
      {"minus-three", argument_required, nullptr, -3},
      {nullptr, 0, nullptr, 0},
  };
  struct long_case {
    const long_option_entry* table;
    const char* chars;
    words in;  // behind entry 0
    std::vector<step> steps;
    // Empty means that the order is not checked, not that the list should be empty.
    words out;  // behind entry 0, when the list is worth checking
    int optind;
  };
  // A required argument comes from behind "=" or else from the next word, even if that is
  // "--beta". If there is neither, the result is '?', or ':' when the option characters begin with
  // a colon.
  const long_case cases[] = {
      {greek, "", {"--al"}, {{'?'}}, {}, 2},
      {greek, "", {"--alp=3"}, {{'?'}}, {}, 2},
      {greek, "", {"--alpha"}, {{'A', std::nullopt, 0}}, {}, 2},
      {greek, "", {"--alph"}, {{'A', std::nullopt, 0}}, {}, 2},
      {greek, "", {"--alpine", "v"}, {{'P', "v", 1}}, {}, 3},
      {greek, "", {"--alpi", "v"}, {{'P', "v", 1}}, {}, 3},
      {greek, "", {"--alpine=v"}, {{'P', "v", 1}}, {}, 2},
      {greek, "", {"--alpine="}, {{'P', "", 1}}, {}, 2},
      {greek, "", {"--alpine", "--beta"}, {{'P', "--beta", 1}}, {}, 3},
      {greek, "", {"--beta"}, {{'B', std::nullopt, 2}}, {}, 2},
      {greek, "", {"--beta=9"}, {{'B', "9", 2}}, {}, 2},
      {greek, "", {"--b", "x"}, {{'B', std::nullopt, 2}}, {"--b", "x"}, 2},
      {greek, "", {"--gamma"}, {{'?'}}, {}, 2},
      {greek, "", {"--alpha=1"}, {{'?'}}, {}, 2},
      {greek, "", {"--alpine"}, {{'?'}}, {}, 2},
      {greek, ":", {"--alpine"}, {{':'}}, {}, 2},
      {greek, "", {"a", "--alpine", "v", "b"}, {{'P', "v", 1}}, {"--alpine", "v", "a", "b"}, 3},
      {greek,
       "",
       {"--alpha", "-", "--beta"},
       {{'A', std::nullopt, 0}, {'B', std::nullopt, 2}},
       {"--alpha", "--beta", "-"},
       3},
      {starts, "", {"--ab"}, {{2000, std::nullopt, 1}}, {}, 2},
      {starts, "", {"--abc"}, {{1000, std::nullopt, 0}}, {}, 2},
      {starts, "", {"--a"}, {{'?'}}, {}, 2},
      {late_exact, "", {"--ab"}, {{2000, std::nullopt, 2}}, {}, 2},  // exact after two starts
      {late_exact, "", {"--abd"}, {{3000, std::nullopt, 1}}, {}, 2},
      {starts, "", {"--=x"}, {{'?'}}, {}, 2},
      {single, "", {"--=x"}, {{'O', "x", 0}}, {}, 2},
      {help, "", {"--helpx"}, {{'?'}}, {}, 2},
      {help, "", {"--HELP"}, {{'?'}}, {}, 2},
      {help, "x-", {"--x"}, {{'?'}}, {}, 2},  // with a table "--x" is a long option word
      {help, "+", {"--help", "--help"}, {{'h', std::nullopt, 0}, {'h', std::nullopt, 0}}, {}, 3},
      {flags, "", {"--flag", "--other"}, {{0, std::nullopt, 0}, {'o', std::nullopt, 1}}, {}, 3},
      {negative, "", {"--minus-two", "--minus-th", "v"}, {{-2, std::nullopt, 0}, {-3, "v", 1}}, {}, 4},
  };
  for (const auto& c : cases) {
    const words in = behind("p", c.in);
    SCOPED_TRACE(testing::PrintToString(in));
    // The variable is static and shared by the cases, so it is cleared first; a 42 afterwards then
    // comes from this scan.
    target = 0;
    scan_outcome outcome = scan_all(in, c.chars, c.table, mode::two_dash);
    EXPECT_EQ(outcome.steps, c.steps);
    EXPECT_EQ(outcome.optind, c.optind);
    if (!c.out.empty()) EXPECT_EQ(outcome.list, behind("p", c.out));
    EXPECT_EQ(outcome.optopt, no_optopt) << "long options never set optopt";
    // Compares the table's address, so the check applies only to cases that use this very array.
    if (c.table == flags) EXPECT_EQ(target, 42) << "result_target receives result_value";
  }
}

// In this mode a word behind one dash is tried as a long name first: "-be" is beta. If no name
// fits, its first letter is taken as a short option: "-bx" gives 'b' and then an error for x. A
// word of one known letter stays short, so "-b" is not an abbreviation of beta.
TEST_F(Scanner, SingleDashMode) {
  // Shows that the rest of a cluster is looked up as a long name too. "-ab" fits no name and gives
  // 'a'; the "b" left over then starts bar and gives 'R', although 'b' is a short option as well.
  static const long_option_entry bar[] = {
      {"bar", argument_none, nullptr, 'R'},
      {nullptr, 0, nullptr, 0},
  };
  struct single_case {
    const long_option_entry* table;
    const char* chars;
    mode m;
    words in;  // behind entry 0
    std::vector<step> steps;
    int optind;
  };
  const single_case cases[] = {
      {greek, "b", mode::single_dash, {"-alpha"}, {{'A', std::nullopt, 0}}, 2},
      {greek, "b", mode::single_dash, {"-al"}, {{'?'}}, 2},  // ambiguous although "a" starts it
      {greek, "b", mode::single_dash, {"-b"}, {{'b'}}, 2},
      {greek, "b", mode::single_dash, {"-x"}, {{'?'}}, 2},
      {greek, "b", mode::single_dash, {"-be"}, {{'B', std::nullopt, 2}}, 2},
      {greek, "b", mode::single_dash, {"-bx"}, {{'b'}, {'?'}}, 2},
      {greek, "b", mode::single_dash, {"-alpine", "v"}, {{'P', "v", 1}}, 3},
      {greek, "b", mode::single_dash, {"--alpha"}, {{'A', std::nullopt, 0}}, 2},
      {bar, "ab", mode::single_dash, {"-ab"}, {{'a'}, {'R', std::nullopt, 0}}, 2},
      {bar, "ab", mode::single_dash, {"-a"}, {{'a'}}, 2},
      // The same word with two dashes only: one dash always means short options.
      {greek, "b", mode::two_dash, {"-alpha"}, {{'?'}, {'?'}, {'?'}, {'?'}, {'?'}}, 2},
      {bar, "ab", mode::two_dash, {"-ab"}, {{'a'}, {'b'}}, 2},
  };
  // The messages are not compared here; their texts are checked in DiagnosticsAndResultCodes.
  for (const auto& c : cases) {
    const words in = behind("p", c.in);
    SCOPED_TRACE(testing::PrintToString(in) + (c.m == mode::single_dash ? " single" : " two"));
    scan_outcome outcome = scan_all(in, c.chars, c.table, c.m);
    EXPECT_EQ(outcome.steps, c.steps);
    EXPECT_EQ(outcome.optind, c.optind);
  }
}

// The leading colon, also behind a "+", changes the result of a missing argument to ':' but does
// not silence the message. POSIXLY_CORRECT, even when empty, changes "invalid option" to "illegal
// option".
TEST_F(Scanner, DiagnosticsAndResultCodes) {
  struct diagnostic_case {
    const char* chars;
    const long_option_entry* table;
    mode m;
    const char* posix;  // value of POSIXLY_CORRECT, or null for unset
    words in;           // behind entry 0, which is "prog"
    std::vector<step> steps;
    const char* err;
    // The character of the latest short-option error: "-qx -y" ends with 'y'. A short option that
    // succeeds and an error in a long one both leave no_optopt in place.
    int optopt;
  };
  // The quoted names differ by message. Ambiguous and unrecognized options appear as typed, "=3"
  // included; a missing argument also names the typed abbreviation, "--alpi". An argument that is
  // not allowed names the table entry in full, so "--alph=1" is reported as "--alpha", with as
  // many dashes as the user typed.
  const diagnostic_case cases[] = {
      {"c:",
       nullptr,
       mode::short_only,
       nullptr,
       {"-c"},
       {{'?'}},
       "prog: option requires an argument -- c\n",
       'c'},
      {":c:",
       nullptr,
       mode::short_only,
       nullptr,
       {"-c"},
       {{':'}},
       "prog: option requires an argument -- c\n",
       'c'},
      {"+:c:",
       nullptr,
       mode::short_only,
       nullptr,
       {"-ac"},
       {{'?'}, {':'}},
       "prog: invalid option -- a\nprog: option requires an argument -- c\n",
       'c'},
      {"x", nullptr, mode::short_only, nullptr, {"-q"}, {{'?'}}, "prog: invalid option -- q\n", 'q'},
      {"x", nullptr, mode::short_only, "", {"-q"}, {{'?'}}, "prog: illegal option -- q\n", 'q'},
      {"x", nullptr, mode::short_only, "yes", {"-q"}, {{'?'}}, "prog: illegal option -- q\n", 'q'},
      {"x:", nullptr, mode::short_only, nullptr, {"-:"}, {{'?'}}, "prog: invalid option -- :\n", ':'},
      {"x",
       nullptr,
       mode::short_only,
       nullptr,
       {"-qx", "-y"},
       {{'?'}, {'x'}, {'?'}},
       "prog: invalid option -- q\nprog: invalid option -- y\n",
       'y'},
      {"",
       greek,
       mode::two_dash,
       nullptr,
       {"--al"},
       {{'?'}},
       "prog: option `--al' is ambiguous\n",
       no_optopt},
      {"",
       greek,
       mode::two_dash,
       nullptr,
       {"--alp=3"},
       {{'?'}},
       "prog: option `--alp=3' is ambiguous\n",
       no_optopt},
      {"",
       greek,
       mode::two_dash,
       nullptr,
       {"--alph=1"},
       {{'?'}},
       "prog: option `--alpha' doesn't allow an argument\n",
       no_optopt},
      {"",
       greek,
       mode::single_dash,
       nullptr,
       {"-alpha="},
       {{'?'}},
       "prog: option `-alpha' doesn't allow an argument\n",
       no_optopt},
      {"",
       greek,
       mode::two_dash,
       nullptr,
       {"--alpi"},
       {{'?'}},
       "prog: option `--alpi' requires an argument\n",
       no_optopt},
      {":",
       greek,
       mode::single_dash,
       nullptr,
       {"-alpine"},
       {{':'}},
       "prog: option `-alpine' requires an argument\n",
       no_optopt},
      {"",
       greek,
       mode::two_dash,
       nullptr,
       {"--gamma=5"},
       {{'?'}},
       "prog: unrecognized option `--gamma=5'\n",
       no_optopt},
      {"",
       greek,
       mode::two_dash,
       "1",
       {"---alpha"},
       {{'?'}},
       "prog: unrecognized option `---alpha'\n",
       no_optopt},
      {"b",
       greek,
       mode::single_dash,
       nullptr,
       {"-x=1"},
       {{'?'}},
       "prog: unrecognized option `-x=1'\n",
       no_optopt},
      {"b",
       greek,
       mode::single_dash,
       nullptr,
       {"-bx"},
       {{'b'}, {'?'}},
       "prog: unrecognized option `-x'\n",
       no_optopt},
      {"x",
       greek,
       mode::two_dash,
       nullptr,
       {"--gamma", "-x", "--beta"},
       {{'?'}, {'x'}, {'B', std::nullopt, 2}},
       "prog: unrecognized option `--gamma'\n",
       no_optopt},
  };
  for (const auto& c : cases) {
    const words in = behind("prog", c.in);
    SCOPED_TRACE(testing::PrintToString(in) + " with \"" + c.chars + "\"");
    set_posix(c.posix);
    scan_outcome outcome = scan_all(in, c.chars, c.table, c.m);
    EXPECT_EQ(outcome.steps, c.steps);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.optopt, c.optopt);

    // opterr 0 silences every message and changes no result.
    word_list list(in);
    // The second pass needs its own start, because scan_all left the scanner at the end of the
    // first. It also needs its own list, since a scan may reorder the one it is given.
    options::optind = 0;
    options::opterr = 0;
    // Opened only now, after scan_all has finished its own capture of the same descriptor.
    output_capture capture(2);
    std::vector<step> quiet;
    // The same limit as in scan_all, for the same reason.
    for (int calls = 0; calls < 30; ++calls) {
      step s = next_step(c.m, list, c.chars, c.table);
      if (s.result == -1) break;
      quiet.push_back(s);
    }
    EXPECT_EQ(capture.finish(), "");
    EXPECT_EQ(quiet, c.steps);
  }
}

// The name is printed whole: the directory is not cut off, and the space in it changes nothing.
TEST_F(Scanner, DiagnosticsNameEntryZero) {
  scan_outcome outcome = scan_all({"/usr/bin/some tool", "-q"}, "");
  EXPECT_EQ(outcome.err, "/usr/bin/some tool: invalid option -- q\n");
}

// Nobody has to switch the diagnostics on: they are on at program start
// and after a reset, and only a caller's opterr of 0 silences them.
TEST_F(Scanner, DiagnosticsAreOnUntilSilenced) {
  // Sets neither optind nor opterr, so the answer depends only on what the lines before each call
  // have left.
  auto scan_invalid = [] {
    word_list list({"p", "-q"});
    output_capture capture(2);
    options::scan_options(list.count(), list.list(), "");
    return capture.finish();
  };
  // A fresh process, whose scanner no test has touched yet: the death
  // test's child is the test program started once more.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // The "threadsafe" style starts the program anew for the child. The "fast" style only forks, and
  // the child would inherit the scanner state of the tests that ran before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child has to write the message and also exit with 0. _Exit ends it at once, without
  // destructors or exit handlers.
  EXPECT_EXIT(
      {
        word_list list({"p", "-q"});
        options::scan_options(list.count(), list.list(), "");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "p: invalid option -- q");
  // The flag holds for the whole test program, so the former style is put back for later tests.
  GTEST_FLAG_SET(death_test_style, style);
  // The order is the point of both halves. A 0 set before the reset must be undone by it; a 0 set
  // after the reset must survive the start of the next scan.
  options::opterr = 0;
  options::reset_scanner();
  EXPECT_EQ(scan_invalid(), "p: invalid option -- q\n");
  options::reset_scanner();
  options::opterr = 0;
  EXPECT_EQ(scan_invalid(), "");
}

// A reset puts back every variable, also those no caller can see: a scan
// that goes on at optind 1 without starting afresh then scans as it would
// at program start (operands moved behind the options, and the plain
// diagnostics), not in the order and mode the last scan had.
TEST_F(Scanner, ResetPutsBackTheStateOfProgramStart) {
  {
    // POSIX mode, stopped at an operand after a silenced error: every
    // variable differs from its start value.
    word_list list({"p", "-qx", "-y", "value", "a", "-x"});
    setenv("POSIXLY_CORRECT", "1", 1);
    options::optind = 0;
    options::opterr = 0;
    // The invalid q does not end the cluster: the next call goes on with x in the same word. "-y"
    // then takes "value", and the plus mark stops the scan at "a", index 4.
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "+xy:"), '?');
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "+xy:"), 'x');
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "+xy:"), 'y');
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "+xy:"), -1);
    EXPECT_EQ(options::optind, 4);
    EXPECT_EQ(options::optopt, 'q');
    unsetenv("POSIXLY_CORRECT");
  }
  options::reset_scanner();
  EXPECT_EQ(options::optind, 0);
  EXPECT_EQ(options::optarg, nullptr);
  EXPECT_EQ(options::opterr, 1);
  EXPECT_EQ(options::optopt, '?');
  word_list list({"p", "a", "-q"});
  // Not 0, which would start afresh by itself and hide anything the reset had missed. Left in the
  // old order, the scan would stop at "a" and return -1 at once; left in the old mode, it would
  // say "illegal option".
  options::optind = 1;
  output_capture capture(2);
  EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), '?');
  EXPECT_EQ(options::optopt, 'q');
  EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), -1);
  EXPECT_EQ(capture.finish(), "p: invalid option -- q\n");
  EXPECT_EQ(list.current(), (words{"p", "-q", "a"}));
  EXPECT_EQ(options::optind, 2);
}

TEST_F(Scanner, Reinitialisation) {
  // Scanning the reordered list again gives the same options and moves nothing.
  {
    // After the first scan "-x" is at 1 and "--" at 2, so optind is 3, at "a". That layout is
    // already sorted, and the second scan must arrive at the same order and position.
    word_list list({"p", "a", "-x", "b", "--", "c"});
    options::optind = 0;
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), 'x');
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), -1);
    const words reordered = {"p", "-x", "--", "a", "b", "c"};
    EXPECT_EQ(list.current(), reordered);
    EXPECT_EQ(options::optind, 3);

    // Called on after the end without a reset: -1 again, nothing touched.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), -1);
    EXPECT_EQ(list.current(), reordered);
    EXPECT_EQ(options::optind, 3);

    options::optind = 0;
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), 'x');
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), -1);
    EXPECT_EQ(list.current(), reordered);
    EXPECT_EQ(options::optind, 3);
  }
  // Stopped at an operand, a further call does not scan on behind it.
  {
    // The plus mark ends the scan at "a", index 2. The second "-x" must stay unread however often
    // the scanner is called.
    word_list list({"p", "-x", "a", "-x"});
    options::optind = 0;
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "+x"), 'x');
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "+x"), -1);
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "+x"), -1);
    EXPECT_EQ(options::optind, 2);
  }
  // A reset inside a cluster drops the rest of that cluster.
  {
    // Two lists, so that a leftover would be noticed: after 'a' the scanner still has "b" pending
    // in the first list. Without the restart the next call would return 'b' instead of 'c'.
    word_list first({"p", "-ab"});
    word_list second({"p", "-c"});
    options::optind = 0;
    EXPECT_EQ(options::scan_options(first.count(), first.list(), "abc"), 'a');
    options::optind = 0;
    EXPECT_EQ(options::scan_options(second.count(), second.list(), "abc"), 'c');
    EXPECT_EQ(options::scan_options(second.count(), second.list(), "abc"), -1);
    EXPECT_EQ(options::optind, 2);
  }
  // The ordering mark is read afresh.
  {
    // With "+x" the scan stops at "a" and finds nothing. The same list with plain "x" must then
    // reach the option and move it forward.
    word_list list({"p", "a", "-x"});
    options::optind = 0;
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "+x"), -1);
    EXPECT_EQ(options::optind, 1);
    options::optind = 0;
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), 'x');
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), -1);
    EXPECT_EQ(list.current(), (words{"p", "-x", "a"}));
  }
  // The environment is read at the start of a scan only.
  {
    word_list list({"p", "-q", "-q"});
    options::optind = 0;
    // This block calls the scanner directly, without scan_all, so it turns the messages on itself.
    options::opterr = 1;
    setenv("POSIXLY_CORRECT", "", 1);
    output_capture capture(2);
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), '?');
    // The second call still says "illegal option", since the wording was settled when the scan
    // began. Only the restart below notices that the variable is gone and says "invalid option".
    unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), '?');
    options::optind = 0;
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), '?');
    EXPECT_EQ(capture.finish(), "p: illegal option -- q\np: illegal option -- q\np: invalid option -- q\n");
  }
  {
    // The same rule for the order of the scan: with the variable set it stops at "a" with optind
    // 1. Once the variable is removed, a restart moves "-x" forward and ends at 2.
    word_list list({"p", "a", "-x"});
    setenv("POSIXLY_CORRECT", "1", 1);
    options::optind = 0;
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), -1);
    EXPECT_EQ(options::optind, 1);
    unsetenv("POSIXLY_CORRECT");
    options::optind = 0;
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), 'x');
    EXPECT_EQ(options::scan_options(list.count(), list.list(), "x"), -1);
    EXPECT_EQ(options::optind, 2);
  }
}

}  // namespace
