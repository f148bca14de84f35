// cond-explain never disagrees with cond: every list of up to five words
// over a small alphabet of keywords, operators, a file and plain words,
// under both forms, gives the same exit status and the same standard
// error from both. cond runs in this process; cond-explain's layers answer
// the same lists in one helper process (sweep_helper.cpp), since the two
// copies of the layers cannot share one program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "expect_run.h"
#include "fixtures.h"
#include "in_process_sweep.h"
#include "run.h"
#include "sweep_lists.h"
#include "temp_dir.h"

namespace {

// "x" is a file in the directory of the sweep, "y" is not; "-f" and "-a"
// look them up, "-nt" compares them, "-lt" and "-l" make integer operands
// of the words or of their lengths. The bracket form adds "]", so that
// lists with and without their closing "]" are both swept.
const std::vector<std::string> alphabet = {"!", "(", ")", "-a", "-o", "=", "-lt", "-l", "-f", "-nt", "x", ""};

// Instrumented runs, and runs under an emulator, are several times slower:
// there the lists of up to four words: 23 thousand plain lists instead of
// 271 thousand.
#if defined(COND_BINARY_SANITIZED) || defined(COND_TEST_EMULATOR)
constexpr int longest_list = 4;
#else
constexpr int longest_list = 5;
#endif

class Agreement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(write_file(dir / "x", "content"));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous_dir = here;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_dir.c_str()), 0); }

  void sweep(bool bracket) {
    std::vector<std::string> letters = alphabet;
    if (bracket) letters.emplace_back("]");
    auto lists = every_list(letters, longest_list);

    std::string input_path = dir / "lists";
    ASSERT_NO_FATAL_FAILURE(write_file(input_path, encoded(lists, bracket)));
    int input = open(input_path.c_str(), O_RDONLY);
    ASSERT_GE(input, 0);
    run_options helper;
    helper.stdin_fd = input;
    // The helper is a test program, not the program under test: it gets
    // the test's own environment (under qemu-user, where the target's
    // libraries are).
    for (char** entry = environ; *entry != nullptr; ++entry) helper.env.emplace_back(*entry);
    run_result explained = run_program(COND_EXPLAIN_SWEEP_HELPER, {}, helper);
    close(input);
    ASSERT_EQ(explained.status, 0) << explained.child_error << explained.err;

    std::vector<std::string> failures;
    long diagnostics = 0;
    {
      in_process_sweep runs;
      run_options options;
      options.argv0 = bracket ? "[" : "cond";
      size_t at = 0;
      for (const auto& list : lists) {
        run_result want = runs.run(list, options);
        size_t end = explained.out.find('\0', at);
        if (end == std::string::npos) {
          failures.push_back("the helper answered fewer lists than it was given");
          break;
        }
        std::string got_err = explained.out.substr(at + 1, end - at - 1);
        int got_status = explained.out[at] - '0';
        at = end + 1;
        diagnostics += !want.err.empty();
        if (got_status != want.status || got_err != want.err)
          failures.push_back("words " + describe_args(list) + ": cond-explain status " +
                             std::to_string(got_status) + ", stderr " + describe_args({got_err}) +
                             "; cond status " + std::to_string(want.status) + ", stderr " +
                             describe_args({want.err}));
        if (failures.size() == 5) break;
      }
    }
    for (const auto& failure : failures) ADD_FAILURE() << failure;
    EXPECT_GT(diagnostics, 0);
  }

  temp_dir dir;
  std::string previous_dir;
};

TEST_F(Agreement, EveryListInPlainForm) { sweep(false); }

TEST_F(Agreement, EveryListInBracketForm) { sweep(true); }

}  // namespace
