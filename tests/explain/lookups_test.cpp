// cond-explain's repeated lookups when the file changes between two
// lookups of one run, and a lookup that fails with an error that has no
// reason of its own. cond-explain's layers run in this process behind a
// seam on the C library's stat (the link's --wrap): the lookups of one
// name see what the case says, each in turn, and every other lookup goes
// to the kernel. A real file stands under the name, so that what the seam
// leaves alone is real.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "explain/explain.h"
#include "fixtures.h"
#include "output_capture.h"
#include "temp_dir.h"
#include "word_list.h"

// The seam's two ends, for the name the C library's header gives stat
// (COND_STAT_SYMBOL, which the build also wraps).
#define COND_PASTE(a, b) a##b
#define COND_NAMED(prefix, symbol) COND_PASTE(prefix, symbol)
#define real_stat COND_NAMED(__real_, COND_STAT_SYMBOL)
#define wrapped_stat COND_NAMED(__wrap_, COND_STAT_SYMBOL)

namespace {

// What one lookup of the seam's name sees: an error, or the real file
// with its size grown by some bytes.
struct lookup_answer {
  int error;
  off_t growth;
};

const char seam_name[] = "seam";
std::vector<lookup_answer> answers;  // in turn; the real file once they are used up
size_t lookups_made = 0;

}  // namespace

extern "C" int real_stat(const char* name, struct stat* record);

extern "C" int wrapped_stat(const char* name, struct stat* record) {
  if (std::string(name) != seam_name) return real_stat(name, record);
  const lookup_answer answer = lookups_made < answers.size() ? answers[lookups_made] : lookup_answer{0, 0};
  ++lookups_made;
  if (answer.error != 0) {
    errno = answer.error;
    return -1;
  }
  int result = real_stat(name, record);
  if (result == 0) record->st_size += answer.growth;
  return result;
}

namespace {

struct lookup_case {
  std::vector<std::string> words;
  std::vector<lookup_answer> answers;
  std::string primaries;  // the explanation's "Primaries:" section
};

// The section of the explanation that cond-explain writes for the words,
// run in this process in the directory.
std::string primaries_explained(const std::vector<std::string>& words, const std::string& dir) {
  std::vector<std::string> vector = {"cond-explain"};
  vector.insert(vector.end(), words.begin(), words.end());
  word_list argv(std::move(vector));
  char here[4096];
  EXPECT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(chdir(dir.c_str()), 0);
  output_capture out(1);
  explain_run(argv.count(), argv.list());
  std::string text = out.finish();
  EXPECT_EQ(chdir(here), 0);
  size_t from = text.find("Primaries:\n");
  size_t to = text.find("Combined:\n");
  if (from == std::string::npos || to == std::string::npos) return text;
  return text.substr(from, to - from);
}

TEST(ExplainLookups, ChangesBetweenLookupsOfOneRun) {
  temp_dir dir;
  ASSERT_NO_FATAL_FAILURE(write_file(dir / seam_name, "x", 0644));
  struct stat record = {};
  ASSERT_EQ(stat((dir / seam_name).c_str(), &record), 0);
  auto found = [&](int size) {
    return "    seam: found: regular file, mode 0644 (rw-r--r--), owner uid " +
           std::to_string(record.st_uid) + ", group gid " + std::to_string(record.st_gid) + ", size " +
           std::to_string(size) + (size == 1 ? " byte.\n" : " bytes.\n");
  };
  const std::string unknown_error = std::to_string(ESTALE);
  for (const auto& c : std::vector<lookup_case>{
           // Nothing changes: the second line refers to the first.
           {{"-f", seam_name, "-a", "-f", seam_name},
            {},
            "Primaries:\n"
            "  [1] -f seam: true, a regular file.\n" +
                found(1) +
                "  [2] -f seam: true, a regular file.\n"
                "    seam: as for [1].\n"},
           // The file grew by a byte: the second lookup found another size.
           {{"-f", seam_name, "-a", "-s", seam_name},
            {{0, 0}, {0, 1}},
            "Primaries:\n"
            "  [1] -f seam: true, a regular file.\n" +
                found(1) + "  [2] -s seam: true, its size is greater than zero.\n" + found(2)},
           // Two lookups that failed for different reasons.
           {{"-e", seam_name, "-a", "-e", seam_name},
            {{EACCES, 0}, {ENOENT, 0}},
            "Primaries:\n"
            "  [1] -e seam: false, the file cannot be looked up.\n"
            "    seam: cannot be looked up: a directory on the path may not be searched.\n"
            "  [2] -e seam: false, the file cannot be looked up.\n"
            "    seam: not found: no such file.\n"},
           // An error without a reason of its own is named by its number,
           // and the same error again is the same result.
           {{"-e", seam_name, "-a", "-e", seam_name},
            {{ESTALE, 0}, {ESTALE, 0}},
            "Primaries:\n"
            "  [1] -e seam: false, the file cannot be looked up.\n"
            "    seam: cannot be looked up: error " +
                unknown_error +
                ".\n"
                "  [2] -e seam: false, the file cannot be looked up.\n"
                "    seam: as for [1].\n"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    answers = c.answers;
    lookups_made = 0;
    std::string explained = primaries_explained(c.words, dir.path());
    answers.clear();
    EXPECT_EQ(lookups_made, 2U);
    EXPECT_EQ(explained, c.primaries);
  }
}

}  // namespace
