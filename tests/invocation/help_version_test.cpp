// "--help" and "--version" end to end through the built binary: the exact
// help text, the version line, which sole words ask for them and which are
// left to the evaluation, the bracket form, and failed writes of the output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "invocation/help_version.h"
#include "options/scanner.h"
#include "run.h"

#ifndef HELP_TEXT_FIXTURE
#error "HELP_TEXT_FIXTURE must name the expected help text"
#endif

namespace {

const std::string version_line = "cond - Olm quillkit 1.12\n";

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

std::string describe(const std::vector<std::string>& env) {
  return env.empty() ? std::string("no environment") : env[0];
}

TEST(help_version, fixture_is_the_whole_help_text) {
  std::string text = help_text();
  int lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 55);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
}

TEST(help_version, outcome_of_a_sole_word) {
  struct outcome_case {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
  };
  const std::string help = help_text();
  const std::vector<outcome_case> cases = {
      {{"--help"}, 0, help, ""},
      {{"--hel"}, 0, help, ""},
      {{"--he"}, 0, help, ""},
      {{"--h"}, 0, help, ""},
      {{"--version"}, 0, version_line, ""},
      {{"--versio"}, 0, version_line, ""},
      {{"--versi"}, 0, version_line, ""},
      {{"--vers"}, 0, version_line, ""},
      {{"--ver"}, 0, version_line, ""},
      {{"--ve"}, 0, version_line, ""},
      {{"--v"}, 0, version_line, ""},
      // Everything else is a one-word expression: true when not empty.
      {{"--help="}, 0, "", ""},
      {{"--help=x"}, 0, "", ""},
      {{"--version="}, 0, "", ""},
      {{"--v=1"}, 0, "", ""},
      {{"--helpx"}, 0, "", ""},
      {{"--HELP"}, 0, "", ""},
      {{"---help"}, 0, "", ""},
      {{"--="}, 0, "", ""},
      {{"--=help"}, 0, "", ""},
      {{"--"}, 0, "", ""},
      {{"-h"}, 0, "", ""},
      {{"-v"}, 0, "", ""},
      {{"-help"}, 0, "", ""},
      {{"-"}, 0, "", ""},
      {{"help"}, 0, "", ""},
      {{"version"}, 0, "", ""},
      {{""}, 1, "", ""},
      // Beside another word neither is acted on.
      {{"--help", "x"}, 1, "", "cond: argument expected\n"},
      {{"x", "--help"}, 1, "", "cond: argument expected\n"},
      {{"--version", "--help"}, 1, "", "cond: argument expected\n"},
      {{"--help", "=", "--help"}, 0, "", ""},
      {{"--version", "!=", "--version"}, 1, "", ""},
  };
  for (const auto& env : environments) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.words) + " with " + describe(env));
      run_options options;
      options.env = env;
      run_result r = run_cond(c.words, options);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST(help_version, usage_lines_show_the_name_run_under) {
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
  for (const auto& env : environments) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.argv0 + " " + testing::PrintToString(c.words) + " with " + describe(env));
      run_options options;
      options.argv0 = c.argv0;
      options.env = env;
      run_result r = run_cond(c.words, options);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(help_version, bracket_form_falls_through_for_other_words) {
  struct bracket_case {
    std::vector<std::string> words;
    int status;
    std::string err;
  };
  const std::vector<bracket_case> cases = {
      {{"--help=", "]"}, 0, ""},
      {{"-h", "]"}, 0, ""},
      {{"--", "]"}, 0, ""},
      {{"--help", "x"}, 1, "[: missing `]'\n"},
      {{"--help", "x", "]"}, 1, "[: argument expected\n"},
      {{"--help", "]", "]"}, 1, "[: argument expected\n"},
      {{"]", "--help"}, 1, "[: missing `]'\n"},
  };
  for (const auto& env : environments) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.words) + " with " + describe(env));
      run_options options;
      options.argv0 = "[";
      options.env = env;
      run_result r = run_cond(c.words, options);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// Output that cannot be written must not end as a success.
TEST(help_version, failed_write_is_reported) {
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
    {
      SCOPED_TRACE(c.argv0 + " " + testing::PrintToString(c.words) + " into /dev/full");
      run_options options;
      options.argv0 = c.argv0;
      options.stdout_fd = full;
      run_result r = run_cond(c.words, options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, expected);
    }
    {
      SCOPED_TRACE(c.argv0 + " " + testing::PrintToString(c.words) + " with stdout closed");
      run_options options;
      options.argv0 = c.argv0;
      options.in_child = [] { close(1); };
      run_result r = run_cond(c.words, options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, expected);
    }
  }
  close(full);
}

// Without output to write, a closed standard output changes nothing.
TEST(help_version, closed_output_alone_is_no_error) {
  run_options options;
  options.in_child = [] { close(1); };
  run_result r = run_cond({"--help="}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// In-process: a handler that does not act leaves the scanner's word index
// and error switch as it found them and prints nothing.
TEST(help_version_handler, returns_without_a_trace) {
  const std::vector<std::vector<std::string>> lists = {
      {"cond", "-h"}, {"cond", "--help="}, {"cond", "--hx"},
      {"cond", "--"}, {"cond", "x"},       {"cond", "--help", "x"},
  };
  for (const auto& words : lists) {
    SCOPED_TRACE(testing::PrintToString(words));
    std::vector<std::string> storage = words;
    std::vector<char*> list;
    for (auto& w : storage) list.push_back(w.data());
    list.push_back(nullptr);
    options::optind = 0;
    options::opterr = 5;
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(sink), 2);
    handle_help_version(static_cast<int>(storage.size()), list.data(), "cond", "pkg 1",
                        [](int) { std::_Exit(99); });
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    long written = std::ftell(sink);
    std::fclose(sink);
    EXPECT_EQ(options::optind, 0);
    EXPECT_EQ(options::opterr, 5);
    EXPECT_EQ(written, 0L);
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end() - 1), words);
  }
}

TEST(help_version_handler, help_hands_status_zero_to_the_usage_function) {
  std::string program = "cond", word = "--he";
  char* list[] = {program.data(), word.data(), nullptr};
  options::optind = 0;
  EXPECT_EXIT(handle_help_version(2, list, "cond", "pkg 1", [](int status) { std::_Exit(40 + status); }),
              testing::ExitedWithCode(40), "");
}

}  // namespace
