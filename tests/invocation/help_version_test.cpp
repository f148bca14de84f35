// "--help" and "--version" end to end through the built binary: the exact
// help text, the version line, which sole words ask for them and which are
// left to the evaluation, the bracket form, and failed writes of the output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bash_host.h"
#include "expect_run.h"
#include "invocation/help_version.h"
#include "options/scanner.h"
#include "output_capture.h"
#include "run.h"
#include "word_list.h"

#ifndef HELP_TEXT_FIXTURE
#error "HELP_TEXT_FIXTURE must name the expected help text"
#endif

namespace {

// The expected help text for the program run under the name "cond".
std::string help_text() {
  std::ifstream in(HELP_TEXT_FIXTURE, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The help text as it reads under another name: only the first and the
// third usage lines carry the name.
std::string help_text_for(const std::string& name) {
  std::string text = help_text();
  const std::string first = "Usage: cond EXPRESSION\n";
  const std::string third = "  or:  cond OPTION\n";
  text.replace(text.find(first), first.size(), "Usage: " + name + " EXPRESSION\n");
  text.replace(text.find(third), third.size(), "  or:  " + name + " OPTION\n");
  return text;
}

// Environments under which every outcome must be the same.
const std::vector<std::vector<std::string>> environments = {
    {},
    {"POSIXLY_CORRECT=1"},
    {"POSIXLY_CORRECT="},
};

// The cases run under each of the environments, entry 0 as given.
void expect_runs_in_every_environment(const std::vector<run_case>& cases, const std::string& argv0 = "cond") {
  for (const auto& env : environments) {
    run_options options;
    options.argv0 = argv0;
    options.env = env;
    expect_runs(cases, options);
  }
}

TEST(HelpVersion, FixtureIsTheWholeHelpText) {
  std::string text = help_text();
  int lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 55);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
}

TEST(HelpVersion, OutcomeOfASoleWord) {
  const std::string help = help_text();
  expect_runs_in_every_environment({
      {.args = {"--help"}, .status = 0, .out = help},
      {.args = {"--hel"}, .status = 0, .out = help},
      {.args = {"--he"}, .status = 0, .out = help},
      {.args = {"--h"}, .status = 0, .out = help},
      {.args = {"--version"}, .status = 0, .out = version_line},
      {.args = {"--versio"}, .status = 0, .out = version_line},
      {.args = {"--versi"}, .status = 0, .out = version_line},
      {.args = {"--vers"}, .status = 0, .out = version_line},
      {.args = {"--ver"}, .status = 0, .out = version_line},
      {.args = {"--ve"}, .status = 0, .out = version_line},
      {.args = {"--v"}, .status = 0, .out = version_line},
      // Everything else is a one-word expression: true when not empty.
      {{"--help="}, 0},
      {{"--help=x"}, 0},
      {{"--version="}, 0},
      {{"--v=1"}, 0},
      {{"--helpx"}, 0},
      {{"--HELP"}, 0},
      {{"---help"}, 0},
      {{"--="}, 0},
      {{"--=help"}, 0},
      {{"--"}, 0},
      {{"-h"}, 0},
      {{"-v"}, 0},
      {{"-help"}, 0},
      {{"-"}, 0},
      {{"help"}, 0},
      {{"version"}, 0},
      {{""}, 1},
      // Beside another word neither is acted on.
      {{"--help", "x"}, 1, "cond: argument expected\n"},
      {{"x", "--help"}, 1, "cond: argument expected\n"},
      {{"--version", "--help"}, 1, "cond: argument expected\n"},
      {{"--help", "=", "--help"}, 0},
      {{"--version", "!=", "--version"}, 1},
  });
}

TEST(HelpVersion, UsageLinesShowTheNameRunUnder) {
  struct name_case {
    std::string argv0;
    std::vector<std::string> words;
    std::string out;
  };
  const std::vector<name_case> cases = {
      {"[", {"--help"}, help_text_for("[")},
      {"[", {"--help", "]"}, help_text_for("[")},
      {"[", {"--he", "]"}, help_text_for("[")},
      {"/usr/local/bin/[", {"--help"}, help_text_for("/usr/local/bin/[")},
      {"./my-cond", {"--help"}, help_text_for("./my-cond")},
      // The version line always names the command "cond".
      {"[", {"--version"}, version_line},
      {"[", {"--version", "]"}, version_line},
      {"[", {"--v", "]"}, version_line},
      {"./my-cond", {"--version"}, version_line},
  };
  for (const auto& c : cases)
    expect_runs_in_every_environment({{.args = c.words, .status = 0, .out = c.out}}, c.argv0);
}

TEST(HelpVersion, BracketFormFallsThroughForOtherWords) {
  expect_runs_in_every_environment(
      {
          {{"--help=", "]"}, 0},
          {{"-h", "]"}, 0},
          {{"--", "]"}, 0},
          {{"--help", "x"}, 1, "[: missing `]'\n"},
          {{"--help", "x", "]"}, 1, "[: argument expected\n"},
          {{"--help", "]", "]"}, 1, "[: argument expected\n"},
          {{"]", "--help"}, 1, "[: missing `]'\n"},
      },
      "[");
}

// Output that cannot be written must not end as a success.
TEST(HelpVersion, FailedWriteIsReported) {
  struct write_case {
    std::string argv0;
    std::vector<std::string> words;
  };
  const std::vector<write_case> cases = {
      {"cond", {"--help"}},
      {"cond", {"--version"}},
      {"[", {"--help", "]"}},
      {"[", {"--v"}},
  };
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full on this system";
  for (const auto& c : cases) {
    const std::string expected = c.argv0 + ": write error\n";
    run_options into_full;
    into_full.argv0 = c.argv0;
    into_full.stdout_fd = full;
    {
      SCOPED_TRACE("into /dev/full");
      expect_run(c.words, 1, expected, into_full);
    }
    run_options closed;
    closed.argv0 = c.argv0;
    closed.in_child = [] { close(1); };
    {
      SCOPED_TRACE("with stdout closed");
      expect_run(c.words, 1, expected, closed);
    }
  }
  close(full);
}

// Into a pipe that nobody reads the program dies of SIGPIPE, as every
// program does that leaves the signal alone: the shell then sees the
// signal, not a status. (The bash built-in reports a write error instead,
// tests/bash.)
TEST(HelpVersion, PipeWithoutReaderEndsTheProgramBySigpipe) {
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    run_options options;
    options.stdout_fd = ends[1];
    options.in_child = [] { signal(SIGPIPE, SIG_DFL); };
    run_result r = run_cond_binary({word}, options);
    close(ends[1]);
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.err, "");
  }
}

// Without output to write, a closed standard output changes nothing.
TEST(HelpVersion, ClosedOutputAloneIsNoError) {
  run_options options;
  options.in_child = [] { close(1); };
  expect_run({"--help="}, 0, "", options);
}

// In-process: a handler that does not act leaves the scanner's word index
// and error switch as it found them and prints nothing.
TEST(HelpVersionHandler, ReturnsWithoutATrace) {
  const std::vector<std::vector<std::string>> lists = {
      {"cond", "-h"}, {"cond", "--help="}, {"cond", "--hx"},
      {"cond", "--"}, {"cond", "x"},       {"cond", "--help", "x"},
  };
  for (const auto& words : lists) {
    SCOPED_TRACE(testing::PrintToString(words));
    word_list list(words);
    options::optind = 0;
    options::opterr = 5;
    output_capture err(2);
    handle_help_version(list.count(), list.list(), "cond", "pkg 1", [](int) { std::_Exit(99); });
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(options::optind, 0);
    EXPECT_EQ(options::opterr, 5);
    EXPECT_EQ(list.current(), words);
  }
}

TEST(HelpVersionHandler, HelpHandsStatusZeroToTheUsageFunction) {
  word_list list({"cond", "--he"});
  options::optind = 0;
  EXPECT_EXIT(handle_help_version(list.count(), list.list(), "cond", "pkg 1",
                                  [](int status) { std::_Exit(40 + status); }),
              testing::ExitedWithCode(40), "");
}

}  // namespace
