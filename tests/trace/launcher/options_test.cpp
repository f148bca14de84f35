// cond-trace's command line, read in this process: its own options, bash's
// that pass through (grouped letters shortened to bash's own, -O with its
// name), what bash runs, and each usage error with its message.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "trace/launcher/options.h"
#include "trace/shared/trace_run.h"
#include "word_list.h"

namespace {

// Each test feeds command lines to read(), which lays out an argv, calls read_launch_request once
// and returns the outcome here for comparison. Lists, error text and first operand are copied into
// owned strings, while request keeps the raw pointers the reader set. Those that point into the
// words last only until the next read(), so a result's request strings must be checked before
// another command line is read. Accepted lines are compared field by field and rejected ones by
// status and exact message.
struct read_result {
  // 0 for an accepted command line, -1 for a usage error.
  int status;
  launch_request request;
  std::vector<std::string> shell_options;
  std::vector<std::string> under;
  std::string error;  // the message with its argument
  // Empty when no operand is left or the reader failed.
  std::string first_operand;
};

// Reads cond-trace's words; the words live in `storage`, as the reader
// shortens groups in place.
read_result read(const std::vector<std::string>& words) {
  // Static so that the words outlive the call: the returned request may still point into them.
  // emplace destroys the previous call's list first.
  static std::optional<word_list> storage;
  // The program's name fills argv[0], so the words under test start at index 1.
  std::vector<std::string> vector = {"cond-trace"};
  vector.insert(vector.end(), words.begin(), words.end());
  char** argv = storage.emplace(std::move(vector)).list();
  const int argc = storage->count();
  // The reader is handed no capacity, so both arrays must be large enough beforehand. One word can
  // yield three shell options: "-xOextglob" becomes "-x", "-O" and "extglob".
  std::vector<const char*> options(3 * static_cast<size_t>(argc) + 1), under(static_cast<size_t>(argc) + 1);
  // Value-initialized, so counts and flags start at 0 and pointers at null; the tests for absent
  // options compare against these.
  read_result r = {};
  r.request.shell_options = options.data();
  r.request.under = under.data();
  r.status = read_launch_request(argc, argv, &r.request);
  // Copied now because the pointer arrays are locals that end with this call.
  for (int i = 0; i < r.request.shell_option_count; ++i)
    r.shell_options.push_back(r.request.shell_options[i]);
  for (int i = 0; i < r.request.under_count; ++i) r.under.push_back(r.request.under[i]);
  // The message is a template in which the first "%s" stands for the argument. Plain replacement,
  // not formatting, puts the argument in, so a value such as "80%%" shows up with both percent
  // signs. A template with "%s" needs a non-null argument, as replace reads it as a C string.
  if (r.request.error != nullptr) {
    r.error = r.request.error;
    size_t at = r.error.find("%s");
    if (at != std::string::npos) r.error.replace(at, 2, r.request.argument);
  }
  // operands is an index into argv, and equals argc when nothing is left: "-x" alone gives argc 2
  // and no operand to read.
  if (r.status == 0 && r.request.operands < argc)
    r.first_operand = argv[static_cast<size_t>(r.request.operands)];
  // Both point at local vectors about to be destroyed, so they are cleared rather than returned
  // dangling.
  r.request.shell_options = nullptr;
  r.request.under = nullptr;
  return r;
}

TEST(TraceOptions, WhatBashRuns) {
  struct run_case {
    std::vector<std::string> words;
    std::vector<std::string> shell_options;
    std::string file;
    std::string commands;
    // 1 with -s, or when there is neither -c nor an operand to name a script.
    int from_stdin;
    std::string first_operand;
  };
  // Letters the launcher takes for itself leave their group: "-xo tr" passes on "-x" and keeps
  // "tr" as the file, and "-es" passes on "-e". A repeated -o keeps the last file. Reading stops
  // at the first operand, so the "-x" after "s.sh" is not a shell option, and "--" lets "-e.sh" be
  // an operand.
  const std::vector<run_case> cases = {
      {{"s.sh", "-x"}, {}, "", "", 0, "s.sh"},
      {{"-x", "-e", "-u", "s.sh", "a"}, {"-x", "-e", "-u"}, "", "", 0, "s.sh"},
      {{"-xe", "+u", "s.sh"}, {"-xe", "+u"}, "", "", 0, "s.sh"},
      {{"-xo", "tr", "s.sh"}, {"-x"}, "tr", "", 0, "s.sh"},
      {{"-otr", "-o", "tr2", "s.sh"}, {}, "tr2", "", 0, "s.sh"},
      {{"-xc", "[ x ]", "name", "a"}, {"-x"}, "", "[ x ]", 0, "name"},
      {{"-c", "[ x ]"}, {}, "", "[ x ]", 0, ""},
      {{"-c", "cmd", "-x"}, {}, "", "cmd", 0, "-x"},
      {{"-s", "a", "b"}, {}, "", "", 1, "a"},
      {{"-es", "-u", "a"}, {"-e", "-u"}, "", "", 1, "a"},
      {{}, {}, "", "", 1, ""},
      {{"-x"}, {"-x"}, "", "", 1, ""},
      {{"--", "-e.sh"}, {}, "", "", 0, "-e.sh"},
      {{"-O", "extglob", "+Onullglob", "s.sh"}, {"-O", "extglob", "+O", "nullglob"}, "", "", 0, "s.sh"},
      {{"-xOextglob", "s.sh"}, {"-x", "-O", "extglob"}, "", "", 0, "s.sh"},
      {{"-lr", "s.sh"}, {"-lr"}, "", "", 0, "s.sh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    read_result r = read(c.words);
    // ASSERT leaves the whole test, so later cases don't run after a rejected line.
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.shell_options, c.shell_options);
    // Null is mapped to "", so an unset file and an empty one compare alike here.
    EXPECT_EQ(r.request.file != nullptr ? r.request.file : "", c.file);
    EXPECT_EQ(r.request.commands != nullptr ? r.request.commands : "", c.commands);
    EXPECT_EQ(r.request.from_stdin, c.from_stdin);
    EXPECT_EQ(r.first_operand, c.first_operand);
  }
}

TEST(TraceOptions, OwnLongOptions) {
  read_result r = read({"--only=false,surprising", "--only", "malformed", "--under=a", "--under", "b c",
                        "--whole-words", "s.sh"});
  ASSERT_EQ(r.status, 0) << r.error;
  // Repeated --only options add up: the first gives false and surprising, the second adds
  // malformed.
  EXPECT_EQ(r.request.only, static_cast<unsigned>(call_false | call_surprising | call_malformed));
  EXPECT_EQ(r.under, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(r.request.whole_words, 1);
  EXPECT_EQ(r.first_operand, "s.sh");
  // Naming the type of the first list is enough: the loop's element type is deduced from it and
  // the second list converts to it.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--coverage=cov.info", "s.sh"}, {"--coverage", "cov.info", "s.sh"}}) {
    read_result c = read(words);
    ASSERT_EQ(c.status, 0) << c.error;
    EXPECT_EQ(std::string(c.request.coverage != nullptr ? c.request.coverage : ""), "cov.info");
    EXPECT_EQ(c.first_operand, "s.sh");
  }
  read_result all = read({"--coverage=c.info", "--all-scripts", "s.sh"});
  ASSERT_EQ(all.status, 0) << all.error;
  EXPECT_EQ(all.request.all_scripts, 1);
  EXPECT_EQ(read({"--coverage=c.info", "s.sh"}).request.all_scripts, 0);
}

// --report FILE with the report's own options, in any order, each value
// behind "=" or as the next word.
TEST(TraceOptions, ReportOptions) {
  // Negative, so it can't collide with a real threshold, 0 included.
  const int none = -1;
  struct report_case {
    std::vector<std::string> words;
    int cobertura;
    // The percentage times 1000000, held as an integer so that the comparison is exact: "99.5%" is
    // 99500000 and "0.000001" is 1. The percent sign is optional.
    long long millionths;  // of --fail-under, or none
  };
  const std::vector<report_case> cases = {
      {{"--report", "cov.info"}, 0, none},
      {{"--report=cov.info"}, 0, none},
      {{"--report", "cov.info", "--format=cobertura"}, 1, none},
      {{"--format", "text", "--report=cov.info"}, 0, none},
      {{"--fail-under=80", "--report", "cov.info"}, 0, 80000000},
      {{"--report", "cov.info", "--fail-under", "99.5%", "--format=cobertura"}, 1, 99500000},
      {{"--report=cov.info", "--fail-under=0.000001"}, 0, 1},
      {{"--report=cov.info", "--fail-under=100"}, 0, 100000000},
      {{"--report=cov.info", "--fail-under=0"}, 0, 0},
  };
  for (const report_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    read_result r = read(c.words);
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(std::string(r.request.report), "cov.info");
    EXPECT_EQ(r.request.cobertura, c.cobertura);
    // given is checked apart from the value because --fail-under=0 is a threshold of 0, not a
    // missing one.
    EXPECT_EQ(r.request.fail_under.given, c.millionths != none);
    if (c.millionths != none) EXPECT_EQ(r.request.fail_under.millionths, static_cast<uint64_t>(c.millionths));
  }
  // Unambiguous beginnings of a long option count as the option, down to "--h" and "--v".
  for (const std::string& help : {"--help", "--he", "--h"}) EXPECT_EQ(read({help}).request.help, 1) << help;
  for (const std::string& version : {"--version", "--vers", "--v"})
    EXPECT_EQ(read({version}).request.version, 1) << version;
}

TEST(TraceOptions, UsageErrors) {
  struct error_case {
    std::vector<std::string> words;
    std::string error;
  };
  // In a group the message names the offending letter with its sign, so "+xl" reports '+l'. The
  // empty item after the comma in "--only=false," is quoted as '', while a wholly empty "--only="
  // has its own message. --fail-under needs digits on both sides of a point and at most six
  // decimals, so "1.0000001" is refused. "--versions" runs past the option's name and matches
  // nothing, and "--help" is recognized only when it stands alone.
  const std::vector<error_case> cases = {
      {{"-o"}, "option requires an argument -- 'o'"},
      {{"-xc"}, "option requires an argument -- 'c'"},
      {{"-O"}, "option requires an argument -- 'O'"},
      {{"-q", "s.sh"}, "invalid option -- 'q'"},
      {{"+q", "s.sh"}, "invalid option -- '+q'"},
      {{"+xl", "s.sh"}, "invalid option -- '+l'"},
      {{"+o", "pipefail", "s.sh"}, "invalid option -- '+o'"},
      {{"-p", "s.sh"}, "a privileged bash (-p) reads no BASH_ENV: its tests cannot be traced"},
      {{"-xi", "s.sh"}, "an interactive bash (-i) reads no BASH_ENV: its tests cannot be traced"},
      {{"--only=true", "s.sh"}, "option '--only' takes false, malformed and surprising, not 'true'"},
      {{"--only=false,", "s.sh"}, "option '--only' takes false, malformed and surprising, not ''"},
      {{"--only="}, "option '--only' wants false, malformed or surprising"},
      {{"--only"}, "option '--only' requires an argument"},
      {{"--under"}, "option '--under' requires an argument"},
      {{"--coverage"}, "option '--coverage' requires an argument"},
      {{"--coverage=", "s.sh"}, "option '--coverage' requires an argument"},
      {{"--report"}, "option '--report' requires an argument"},
      {{"--report="}, "option '--report' requires an argument"},
      {{"--report", ""}, "option '--report' requires an argument"},
      {{"--report", "a", "b"}, "option '--report' goes with --format and --fail-under alone"},
      {{"-x", "--report", "a"}, "option '--report' goes with --format and --fail-under alone"},
      {{"--report=a", "s.sh"}, "option '--report' goes with --format and --fail-under alone"},
      {{"--report=a", "--only=false"}, "option '--report' goes with --format and --fail-under alone"},
      {{"--coverage=c", "--fail-under=1", "s.sh"},
       "options '--format' and '--fail-under' go with '--report FILE'"},
      {{"--format=cobertura"}, "options '--format' and '--fail-under' go with '--report FILE'"},
      // A report's option before a script, with no --report: the option the
      // user gave is named, not one they never typed.
      {{"--fail-under=3", "s.sh"}, "options '--format' and '--fail-under' go with '--report FILE'"},
      {{"--format=cobertura", "s.sh"}, "options '--format' and '--fail-under' go with '--report FILE'"},
      {{"-x", "--format=text", "s.sh"}, "options '--format' and '--fail-under' go with '--report FILE'"},
      {{"--report=a", "--format"}, "option '--format' requires an argument"},
      {{"--report=a", "--format=xml"}, "option '--format' takes text or cobertura, not 'xml'"},
      {{"--report=a", "--fail-under="}, "option '--fail-under' requires an argument"},
      {{"--report=a", "--fail-under"}, "option '--fail-under' requires an argument"},
      {{"--report=a", "--fail-under=100.1"},
       "option '--fail-under' takes a percentage from 0 to 100, not '100.1'"},
      {{"--report=a", "--fail-under=-5"}, "option '--fail-under' takes a percentage from 0 to 100, not '-5'"},
      {{"--report=a", "--fail-under=.5"}, "option '--fail-under' takes a percentage from 0 to 100, not '.5'"},
      {{"--report=a", "--fail-under=5."}, "option '--fail-under' takes a percentage from 0 to 100, not '5.'"},
      {{"--report=a", "--fail-under=1.0000001"},
       "option '--fail-under' takes a percentage from 0 to 100, not '1.0000001'"},
      {{"--report=a", "--fail-under=80%%"},
       "option '--fail-under' takes a percentage from 0 to 100, not '80%%'"},
      {{"--report=a", "--fail-under=eighty"},
       "option '--fail-under' takes a percentage from 0 to 100, not 'eighty'"},
      {{"--all-scripts", "s.sh"}, "option '--all-scripts' goes with '--coverage'"},
      {{"--coverage=c", "--all-scripts=yes", "s.sh"}, "option '--all-scripts' doesn't allow an argument"},
      {{"--whole-words=yes", "s.sh"}, "option '--whole-words' doesn't allow an argument"},
      {{"--versions"}, "unrecognized option '--versions'"},
      {{"--help", "s.sh"}, "unrecognized option '--help'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    read_result r = read(c.words);
    // EXPECT rather than ASSERT, so one wrong message doesn't hide the cases after it.
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.error, c.error);
  }
}

}  // namespace
