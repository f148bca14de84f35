// .ci/run's count of what it ran (.ci/summary.sh), sourced into a real
// bash: the tests of a real ctest run of a small project, whose summary
// counts the skipped tests among the passed ones; the result lines of the
// project's own checks; and the closing of the whole run: each stage's
// time and tests, a stage without tests, a failed stage, and the sum as
// the last line, or above the failing stage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run.h"
#include "temp_dir.h"
#include "text_lines.h"

namespace {

const std::string bash_program = "/bin/bash";

void write_file(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

// The script's words after sourcing .ci/summary.sh, in a bash of its own.
run_result summary_shell(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> words = {"-c", ". \"$0\"\n" + script, COND_CI_SUMMARY};
  words.insert(words.end(), args.begin(), args.end());
  run_options options;
  options.argv0 = "bash";
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  return run_program(bash_program, words, options);
}

std::string counts_of(const std::string& log) {
  run_result r = summary_shell("ci_counts \"$1\"", {log});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// A project whose tests pass, fail, are skipped, are disabled and cannot
// run, and what ctest prints over them, as every ctest run of CI prints it.
TEST(CiSummary, CountsARealCtestRun) {
  temp_dir dir;
  // The test that cannot run names a program that is not there.
  const std::string project =
      "cmake_minimum_required(VERSION 3.25)\n"
      "project(counted NONE)\n"
      "enable_testing()\n"
      "add_test(NAME passes COMMAND true)\n"
      "add_test(NAME passes_too COMMAND true)\n"
      "add_test(NAME fails COMMAND false)\n"
      "add_test(NAME cannot_run COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/missing)\n"
      "add_test(NAME skipped COMMAND sh -c \"exit 77\")\n"
      "add_test(NAME skipped_too COMMAND sh -c \"exit 77\")\n"
      "set_tests_properties(skipped skipped_too PROPERTIES SKIP_RETURN_CODE 77)\n"
      "add_test(NAME disabled COMMAND true)\n"
      "set_tests_properties(disabled PROPERTIES DISABLED ON)\n";
  write_file(dir / "CMakeLists.txt", project);
  run_options options;
  options.env = {"PATH=/usr/bin:/bin"};
  options.argv0 = COND_CMAKE_COMMAND;  // where cmake finds its modules from
  std::vector<std::string> configure_args = {"-S",          dir.path(), "-B",
                                             dir / "build", "-G",       COND_CMAKE_GENERATOR};
  configure_args.emplace_back("-DCMAKE_MAKE_PROGRAM=");
  configure_args.back() += COND_MAKE_PROGRAM;
  run_result configure = run_program(COND_CMAKE_COMMAND, configure_args, options);
  ASSERT_EQ(configure.status, 0) << configure.err;
  options.argv0 = COND_CTEST_COMMAND;
  run_result tests = run_program(COND_CTEST_COMMAND, {"--test-dir", dir / "build"}, options);
  EXPECT_NE(tests.status, 0);
  write_file(dir / "stage.log", tests.out + tests.err);
  // Passed: the two; failed: the one that fails and the one that cannot
  // run; skipped: the two skipped and the disabled one.
  EXPECT_EQ(counts_of(dir / "stage.log"), "2 2 3\n") << tests.out;
}

TEST(CiSummary, CountsEachKindOfLog) {
  struct counting {
    std::string what;
    std::string log;
    std::string counts;  // empty: the log holds no test
  };
  const std::string ctest_passed =
      "100% tests passed, 0 tests failed out of 427\n"
      "\n"
      "Total Test time (real) =  51.19 sec\n"
      "\n"
      "The following tests did not run:\n"
      "\t 15 - bash.EntryPoint.DiagnosticNamesEntryZero (Skipped)\n"
      "\t283 - trace.AccessClasses.SupplementaryListBeyondTheDataLimit (Skipped)\n";
  const std::string second_run =
      "cross-test: against the host's suites\n"
      "91% tests passed, 3 tests failed out of 35\n";
  const std::vector<counting> cases = {
      {"no test at all", "check-format: 146 files follow .clang-format\n", ""},
      {"ctest found none", "No tests were found!!!\n", ""},
      {"one ctest run with skipped tests", ctest_passed, "425 0 2\n"},
      {"two ctest runs, as in a cross build", ctest_passed + second_run, "457 3 2\n"},
      {"skipped tests listed with no summary before them do not count twice",
       "The following tests did not run:\n\t  1 - x (Skipped)\n" + ctest_passed, "425 0 2\n"},
      {"a check's own result line", "a: reported\nfuzz-planted: 9 passed, 1 failed, 1 skipped\n", "9 1 1\n"},
      {"a check's line beside a ctest run", ctest_passed + "leftovers: 1 passed, 0 failed, 0 skipped\n",
       "426 0 2\n"},
      {"lines that only look like results",
       "ci: 3 passed, 0 failed, 0 skipped\n"
       "4: fuzz-planted: 1 passed, 0 failed, 0 skipped\n"
       "  leftovers: 1 passed, 0 failed, 0 skipped\n"
       "x% tests passed, 0 tests failed out of 3\n",
       ""},
  };
  temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "stage.log", c.log);
    EXPECT_EQ(counts_of(dir / "stage.log"), c.counts);
  }
}

// The close of a run over three stage logs: tests that passed with some
// skipped, no test at all, and a third stage that ends the run with the
// status given.
run_result close_run(const temp_dir& dir, const std::string& third_log, int status) {
  const std::string first_log =
      "100% tests passed, 0 tests failed out of 10\n"
      "\n"
      "The following tests did not run:\n"
      "\t  4 - skipped.one (Skipped)\n";
  write_file(dir / "1.log", first_log);
  write_file(dir / "2.log", "check-format: 146 files follow .clang-format\n");
  write_file(dir / "3.log", third_log);
  const std::string script =
      "stage_names=(\"tests: ctest\" \"format: check-format.sh\" \"last: a check\")\n"
      "stage_logs=(\"$1/1.log\" \"$1/2.log\" \"$1/3.log\")\n"
      "stage_seconds=(120 3 7)\n"
      // The last stage's own status is recorded only when it passed.
      "stage_status=(0 0)\n"
      "[ \"$2\" -ne 0 ] || stage_status+=(0)\n"
      // As in .ci/run: the summary is the trap of the run's exit, also of
      // the exit that a failed stage's pipeline makes under set -e.
      "set -euo pipefail\n"
      "trap 'ci_summary \"$?\"' EXIT\n"
      "[ \"$2\" -eq 0 ] || (exit \"$2\") | cat\n";
  return summary_shell(script, {dir.path(), std::to_string(status)});
}

TEST(CiSummary, ClosesThePassingRunWithTheSum) {
  temp_dir dir;
  run_result r = close_run(dir, "fuzz-planted: 9 passed, 0 failed, 0 skipped\n", 0);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> expected = {
      "",
      "==> stage times",
      "  120s  tests: ctest  [9 passed, 0 failed, 1 skipped]",
      "    3s  format: check-format.sh  [no test run]",
      "    7s  last: a check  [9 passed, 0 failed, 0 skipped]",
      "  130s  all stages passed",
      "ci: 18 passed, 0 failed, 1 skipped",
  };
  EXPECT_EQ(lines_of(r.out), expected);
}

TEST(CiSummary, ClosesAFailedRunWithTheFailingStage) {
  struct failure {
    std::string what;
    std::string log;
    std::string stage_line;
    std::string closing;
  };
  const std::vector<failure> cases = {
      {"tests failed", "80% tests passed, 2 tests failed out of 10\n",
       "    7s  last: a check  [8 passed, 2 failed, 0 skipped]", "ci: 17 passed, 2 failed, 1 skipped"},
      // A build that breaks, or a check that is no test, fails as a test.
      {"no test counted", "FAILED: src/cond.o\nninja: build stopped: subcommand failed.\n",
       "    7s  last: a check  [0 passed, 1 failed, 0 skipped]", "ci: 9 passed, 1 failed, 1 skipped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    run_result r = close_run(dir, c.log, 1);
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[3], "    3s  format: check-format.sh  [no test run]");
    EXPECT_EQ(lines[4], c.stage_line);
    EXPECT_EQ(lines[5], c.closing);
    EXPECT_EQ(lines[6], "FAILED in: last: a check");
  }
}

// A run that fails before its first stage still ends with a failure.
TEST(CiSummary, FailureBeforeAnyStage) {
  run_result r = summary_shell(
      "stage_names=() stage_logs=() stage_seconds=() stage_status=()\n"
      "set -e\n"
      "trap 'ci_summary \"$?\"' EXIT\n"
      "exit 2");
  EXPECT_EQ(r.status, 2) << r.err;
  const std::vector<std::string> expected = {
      "",
      "==> stage times",
      "ci: 0 passed, 1 failed, 0 skipped",
      "FAILED before the first stage",
  };
  EXPECT_EQ(lines_of(r.out), expected);
}

}  // namespace
