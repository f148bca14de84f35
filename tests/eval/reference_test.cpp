// Every list of up to seven words made of the grammar's keywords and a
// few plain words, answered by cond and by the recursive reference
// evaluator (support/grammar_reference.h). The grammar's loop keeps its
// nesting in a byte stack rather than in calls; this sweep is what shows
// that it reads the words as the recursion does and so stops at the same
// first error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "expect_run.h"
#include "fixtures.h"
#include "grammar_reference.h"
#include "in_process_sweep.h"
#include "run.h"
#include "temp_dir.h"

namespace {

using word = std::string_view;

// The words of the sweep: the keywords, a "-" word that is a unary operator
// ("-a"), one that is not ("-o"), the operator "-n", and the two kinds of
// plain word. None is a binary operator, so no comparison is ever formed.
const std::vector<std::string> alphabet = {"!", "(", ")", "-a", "-o", "x", "", "-n"};

// The names that exist in the directory the sweep runs in, so that "-a"
// finds some of its operands and misses others (the reference looks them
// up as the program does).
const std::vector<word> existing_files = {"x", ")"};

// Instrumented or emulated code runs the sweep several (emulated, a
// hundred) times slower and starts the binary in tens of milliseconds:
// there, 300 thousand lists instead of 2.4 million, and a smaller sample
// for the binary. The native builds sweep the seven-word lists.
#if defined(COND_BINARY_SANITIZED) || defined(COND_TEST_EMULATOR)
constexpr int longest_list = 6;
constexpr size_t longest_sampled_whole = 2;
#else
constexpr int longest_list = 7;
constexpr size_t longest_sampled_whole = 3;
#endif

// What the reference answers for the words under "cond", or under "[" with
// "]" behind them.
run_result expected_answer(const std::vector<std::string>& words, bool bracket) {
  std::vector<word> vector;
  vector.emplace_back(bracket ? "[" : "cond");
  vector.insert(vector.end(), words.begin(), words.end());
  if (bracket) vector.emplace_back("]");
  reference_answer answer = reference_run(vector);
  run_result r;
  r.status = answer.status;
  r.err = answer.err;
  return r;
}

// Calls visit with every list of 0 to longest words from the alphabet, in
// order of length and then in counting order, until visit returns false.
void for_each_list(int longest, const std::function<bool(const std::vector<std::string>&)>& visit) {
  const int letters = static_cast<int>(alphabet.size());
  for (int length = 0; length <= longest; ++length) {
    std::vector<int> digits(static_cast<size_t>(length), 0);
    std::vector<std::string> words(static_cast<size_t>(length), alphabet[0]);
    for (;;) {
      if (!visit(words)) return;
      int i = length - 1;
      for (; i >= 0 && ++digits[static_cast<size_t>(i)] == letters; --i) {
        digits[static_cast<size_t>(i)] = 0;
        words[static_cast<size_t>(i)] = alphabet[0];
      }
      if (i < 0) break;
      words[static_cast<size_t>(i)] = alphabet[static_cast<size_t>(digits[static_cast<size_t>(i)])];
    }
  }
}

std::string shown(const run_result& r) {
  std::string text = "status " + std::to_string(r.status) + ", stderr " + describe_args({r.err});
  if (!r.out.empty()) text += ", stdout " + describe_args({r.out});
  if (r.signal != 0) text += ", signal " + std::to_string(r.signal);
  return text;
}

bool same(const run_result& got, const run_result& want) {
  return got.signal == 0 && got.status == want.status && got.out.empty() && got.err == want.err;
}

std::string mismatch(const std::vector<std::string>& words, bool bracket, const run_result& got,
                     const run_result& want) {
  return std::string(bracket ? "under \"[\" with \"]\"" : "under \"cond\"") + ", words " +
         describe_args(words) + "\n  cond:      " + shown(got) + "\n  reference: " + shown(want);
}

constexpr size_t mismatches_shown = 5;  // then the sweep stops

class Reference : public ::testing::Test {
 protected:
  void SetUp() override {
    for (word name : existing_files) ASSERT_NO_FATAL_FAILURE(write_file(dir / std::string(name), ""));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous_dir = here;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_dir.c_str()), 0); }

  // Every list in process, in one form. Failures are reported once the
  // sweep has given descriptors 1 and 2 back.
  static void sweep(bool bracket) {
    std::vector<std::string> failures;
    std::string stray;
    long answers[3] = {0, 0, 0};  // true, false, diagnostic
    {
      in_process_sweep runs;
      run_options options;
      options.argv0 = bracket ? "[" : "cond";
      std::vector<std::string> args;
      for_each_list(longest_list, [&](const std::vector<std::string>& words) {
        run_result want = expected_answer(words, bracket);
        args = words;
        if (bracket) args.emplace_back("]");
        run_result got = runs.run(args, options);
        if (!same(got, want)) failures.push_back(mismatch(words, bracket, got, want));
        ++answers[want.status == 0 ? 0 : want.err.empty() ? 1 : 2];
        return failures.size() < mismatches_shown;
      });
      stray = runs.stray_output();
    }
    for (const auto& failure : failures) ADD_FAILURE() << failure;
    EXPECT_EQ(stray, "") << "written to descriptor 1 or 2 past writev";
    // A sweep that never reached one of the outcomes would prove little.
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[1], 0);
    EXPECT_GT(answers[2], 0);
  }

  temp_dir dir;
  std::string previous_dir;
};

TEST_F(Reference, EveryListInPlainForm) { sweep(false); }

TEST_F(Reference, EveryListInBracketForm) { sweep(true); }

// A sample of the same lists given to the built binary, so that what the
// in-process sweep shows holds for the program itself: every list of up to
// three words (two when instrumented), then every 4093rd longer one.
TEST_F(Reference, BinaryAgreesOnASample) {
  for (bool bracket : {false, true}) {
    run_options options;
    options.argv0 = bracket ? "[" : "cond";
    std::vector<std::string> failures;
    long index = 0;
    for_each_list(longest_list, [&](const std::vector<std::string>& words) {
      if (words.size() > longest_sampled_whole && index++ % 4093 != 0) return true;
      std::vector<std::string> args = words;
      if (bracket) args.emplace_back("]");
      run_result want = expected_answer(words, bracket);
      run_result got = run_cond(args, options);
      if (!same(got, want)) failures.push_back(mismatch(words, bracket, got, want));
      return failures.size() < mismatches_shown;
    });
    for (const auto& failure : failures) ADD_FAILURE() << failure;
  }
}

}  // namespace
