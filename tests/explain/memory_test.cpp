// cond-explain when a block of the explanation's own cannot be had: the
// lookups sorted to find repeated ones, the tree of the structure, the
// words of a hint's form. cond-explain's layers run in this process behind
// a seam on malloc (the link's --wrap), which fails the nth call made
// after it is armed; the record of the run grows with realloc, which the
// seam leaves alone, so the run itself is made whole.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "explain/explain.h"
#include "output_capture.h"
#include "word_list.h"

namespace {

int calls_to_failure = 0;  // 0: the seam is not armed

}  // namespace

extern "C" void* __real_malloc(size_t size);

extern "C" void* __wrap_malloc(size_t size) {
  if (calls_to_failure > 0 && --calls_to_failure == 0) return nullptr;
  return __real_malloc(size);
}

namespace {

struct answer {
  int status;
  std::string out, err;
};

answer explained_failing(const std::vector<std::string>& words, int failing_call) {
  std::vector<std::string> vector = {"cond-explain"};
  vector.insert(vector.end(), words.begin(), words.end());
  word_list argv(std::move(vector));
  output_capture out(1), err(2);
  calls_to_failure = failing_call;
  int status = explain_run(argv.count(), argv.list());
  calls_to_failure = 0;
  std::string written_err = err.finish();
  return {status, out.finish(), written_err};
}

// The first block an explanation takes is the sorted lookups, when there
// are two of them or more; the next is the tree of the structure. Either
// ends it with cond-explain's own line, and no explanation.
TEST(ExplainMemory, NoBlockForTheExplanation) {
  for (int failing : {1, 2}) {
    SCOPED_TRACE("malloc " + std::to_string(failing) + " fails");
    answer a = explained_failing({"-e", "/", "-a", "-e", "/"}, failing);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "cond-explain: memory exhausted\n");
  }
  // With its blocks the same run is explained.
  answer a = explained_failing({"-e", "/", "-a", "-e", "/"}, 0);
  EXPECT_EQ(a.status, 0);
  EXPECT_NE(a.out.find("    /: as for [1].\n"), std::string::npos);
}

// Without a block for the words of its check, the hint on "==" is left
// out rather than given unchecked; the rest of the explanation stands.
TEST(ExplainMemory, NoBlockForTheCheckOfAHint) {
  const std::vector<std::string> words = {"x", "==", "y", "-a", "z"};
  const std::string hint = "  Hint: strings are compared with =, not ==: write = here.\n";
  answer checked = explained_failing(words, 0);
  EXPECT_NE(checked.out.find(hint), std::string::npos);
  answer unchecked = explained_failing(words, 1);
  EXPECT_EQ(unchecked.status, 1);
  EXPECT_EQ(unchecked.err, "cond: too many arguments\n");
  EXPECT_EQ(unchecked.out.find(hint), std::string::npos);
  EXPECT_NE(unchecked.out.find("Result: malformed, exit status 1.\n"), std::string::npos);
}

}  // namespace
