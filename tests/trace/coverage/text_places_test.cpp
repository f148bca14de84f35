// The placing of the tests of eval's and bash -c's texts, in this process
// (also under the sanitizers): places counted into a real run's shared
// table as the tracing loadable counts them, and gathered as the launcher
// gathers them; a table of places and the words the finder reported, over
// real files; frames that do not read; and the places of forks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "shared_run.h"
#include "temp_dir.h"
#include "trace/coverage/run_sites.h"
#include "trace/coverage/site_column.h"
#include "trace/coverage/text_places.h"
#include "trace/loadable/site_table.h"
#include "trace/loadable/text_sites.h"
#include "trace/shared/fork_places.h"
#include "written_tracefile.h"

namespace {

// A project: a library whose function runs its argument through eval, and
// scripts that hand it texts.
class TextPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "lib.sh", "run() {\n  eval \"$1\"\n}\nhelper() { [ -n \"$1\" ]; }\n");
    write_file(dir / "t.sh",
               ". ./lib.sh\n"                           // 1
               "run '\n"                                // 2
               "  [ -n a ]\n"                           // 3
               "  [ -z b ]\n"                           // 4
               "'\n"                                    // 5
               "run \"[ -z \\\"\\\" ] && [ -n x ]\"\n"  // 6
               "run '[ -n a ]'\n"                       // 7
               "run '[ -n a ]\n  [ -z b ]'\n"           // 8-9
               "run \"[ -n c ] \\\n  && [ -n d ]\"\n"   // 10-11
               "run 'helper x && [ -n e ]'\n"           // 12
               "[ -n f ] && eval '[ -n f ]'\n");        // 13
    lib = dir / "lib.sh";
    t = dir / "t.sh";
  }

  // The words the finder reports for t.sh: its quoted literal words, each
  // with its command's line (the line where the command ends).
  quoted_words words_of_t() {
    quoted_words w = {};
    for (const auto& [line, value] :
         std::vector<std::pair<uint64_t, std::string>>{{5, "\n  [ -n a ]\n  [ -z b ]\n"},
                                                       {6, "[ -z \"\" ] && [ -n x ]"},
                                                       {7, "[ -n a ]"},
                                                       {9, "[ -n a ]\n  [ -z b ]"},
                                                       {11, "[ -n c ]   && [ -n d ]"},
                                                       {12, "helper x && [ -n e ]"},
                                                       {13, "[ -n f ]"}}) {
      kept.push_back(std::make_unique<std::string>(value));
      const quoted_word word = {t.c_str(), line, kept.back()->c_str()};
      void* items = w.words;
      EXPECT_EQ(make_room(&items, w.count, &w.capacity, sizeof(quoted_word)), 0);
      w.words = static_cast<quoted_word*>(items);
      w.words[w.count++] = word;
    }
    return w;
  }

  temp_dir dir;
  std::string lib, t;
  std::vector<std::unique_ptr<std::string>> kept;
};

// What the placing makes of one text's place and its sites: "FILE:LINE,BLOCK"
// for each, "keyed" for a block from the text, "out" for a site left out.
struct place_case {
  std::string name;
  std::string frames;                                   // the text's frames, with LIB and T for the files
  uint64_t base;                                        // the line bash numbers the text's first by
  std::string rest;                                     // the text's unread part
  std::vector<std::pair<uint64_t, std::string>> sites;  // line being executed, test
  int ran;
  std::vector<std::string> places;
};

std::string with_files(std::string text, const std::string& lib, const std::string& t) {
  for (size_t at; (at = text.find("LIB")) != std::string::npos;) text.replace(at, 3, lib);
  for (size_t at; (at = text.find("T.SH")) != std::string::npos;) text.replace(at, 4, t);
  return text;
}

std::string placed(const run_site& s, const std::string& dir) {
  if (s.file == nullptr) return "out";
  std::string file = s.file;
  if (file.rfind(dir + "/", 0) == 0) file = file.substr(dir.size() + 1);
  return file + ":" + std::to_string(s.line) + "," +
         (block_column(s.block) >= 0 ? std::to_string(s.block) : "keyed");
}

TEST_F(TextPlaces, WhereTheWordsAndLinesSay) {
  // The eval of run() stands at lib.sh:2, which bash numbers a text's
  // first line by; t.sh's calls of run are its callers.
  const std::string eval_at = "C 2 LIB\nF LIB\n";
  const std::vector<place_case> cases = {
      {"a word over lines, found above its command's line",
       "T 1 11\n" + eval_at + "S 2 T.SH\n",
       2,
       "  [ -z b ]\n",
       {{3, "[ -n a ]"}},
       1,
       {"t.sh:3,2"}},
      {"the last line of that word",
       "T 1 0\n" + eval_at + "S 2 T.SH\n",
       2,
       "",
       {{4, "[ -z b ]"}},
       1,
       {"t.sh:4,2"}},
      {"double quotes, the column past their backslashes",
       "T 1 0\n" + eval_at + "S 6 T.SH\n",
       2,
       "",
       {{2, "[ -z \"\" ]"}, {2, "[ -n x ]"}},
       1,
       {"t.sh:6,5", "t.sh:6,20"}},
      {"of two words that show the test, the one nearest to its frame",
       "T 1 0\n" + eval_at + "S 7 T.SH\n",
       2,
       "",
       {{2, "[ -n a ]"}},
       1,
       {"t.sh:7,5"}},
      {"the unread part tells two words with that first line apart",
       "T 1 11\n" + eval_at + "S 7 T.SH\n",
       2,
       "\n  [ -z b ]",
       {{2, "[ -n a ]"}},
       1,
       {"t.sh:8,5"}},
      {"a line continued behind a backslash in double quotes is no word's",
       "T 1 0\n" + eval_at + "S 10 T.SH\n",
       2,
       "",
       {{2, "[ -n c ]"}},
       1,
       {"lib.sh:2,keyed"}},
      {"a function that the text called, in its own file",
       "T 1 0\nC 2 LIB\nF LIB\nS 2 LIB\nS 12 T.SH\n",
       2,
       "",
       {{4, "[ -n \"$1\" ]"}},
       1,
       {"lib.sh:4,11"}},
      {"and the text's own test beside it",
       "T 1 0\n" + eval_at + "S 12 T.SH\n",
       2,
       "",
       {{2, "[ -n e ]"}},
       1,
       {"t.sh:12,17"}},
      {"an eval on its word's line: the word's column",
       "T 1 0\nC 13 T.SH\nF T.SH\n",
       13,
       "",
       {{13, "[ -n f ]"}},
       1,
       {"t.sh:13,18"}},
      {"a text written nowhere: the command's line, by its text",
       "T 1 0\n" + eval_at + "S 3 T.SH\n",
       2,
       "",
       {{2, "[ -n nowhere ]"}},
       1,
       {"lib.sh:2,keyed"}},
      {"a test that never ran goes into a word or nowhere",
       "T 1 0\n" + eval_at + "S 3 T.SH\n",
       2,
       "",
       {{2, "[ -n nowhere ]"}, {2, "[ -n a ]"}},
       0,
       {"out", "t.sh:7,5"}},
      {"a command in no file that counts, nor in a text",
       "T 2 0\nC 4 \nF \n",
       1,
       "",
       {{1, "[ -n nowhere ]"}},
       1,
       {"out"}},
      {"frames that do not read", "T x\nC\nF\nS 3\nQ 1 LIB\n", 1, "", {{1, "[ -n a ]"}}, 1, {"out"}},
      {"a test before the text's first line is none of its",
       "T 1 0\n" + eval_at + "S 7 T.SH\n",
       9,
       "",
       {{2, "[ -n a ]"}},
       0,
       {"out"}},
  };
  for (const place_case& c : cases) {
    SCOPED_TRACE(c.name);
    coverage cov{};
    run_sites r{};
    const std::string frames = with_files(c.frames, lib, t);
    ASSERT_EQ(make_room(reinterpret_cast<void**>(&r.texts), 0, &r.text_capacity, sizeof(run_text)), 0);
    r.texts[r.text_count++] = {7, 0, c.base, frames.c_str(), c.rest.c_str()};
    for (const auto& [line, test] : c.sites) {
      void* items = r.sites;
      ASSERT_EQ(make_room(&items, r.count, &r.capacity, sizeof(run_site)), 0);
      r.sites = static_cast<run_site*>(items);
      r.sites[r.count++] = {nullptr, line, test.c_str(), {1, 0, 0}, 7, 0, 0, c.ran};
    }
    quoted_words words = words_of_t();
    text_placing* p = begin_text_placing(&r, &cov, words);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(place_text_sites(p), 0);
    end_text_placing(p);
    std::vector<std::string> places;
    for (size_t i = 0; i < r.count; ++i) places.push_back(placed(r.sites[i], dir.path()));
    EXPECT_EQ(places, c.places);
    release_quoted_words(&words);
    release_run_sites(&r);
    release_coverage(&cov);
  }
}

// A text in another text whose word is not found: its command's place is
// that of the text it stands in, followed as deep as the chain goes, and a
// chain that loops ends.
TEST_F(TextPlaces, TextInATextAtTheOuterCommand) {
  coverage cov{};
  run_sites r{};
  const std::string outer = with_files("T 2 0\nC 3 T.SH\nF \n", lib, t);
  const std::string inner = "T 1 0\nC 1 \nF \n";
  r.text_capacity = 8;
  r.texts = static_cast<run_text*>(calloc(r.text_capacity, sizeof(run_text)));
  ASSERT_NE(r.texts, nullptr);
  r.texts[r.text_count++] = {10, 0, 1, outer.c_str(), ""};
  r.texts[r.text_count++] = {20, 10, 1, inner.c_str(), ""};
  r.texts[r.text_count++] = {30, 40, 1, inner.c_str(), ""};  // a chain that loops
  r.texts[r.text_count++] = {40, 30, 1, inner.c_str(), ""};
  r.capacity = 8;
  r.sites = static_cast<run_site*>(calloc(r.capacity, sizeof(run_site)));
  ASSERT_NE(r.sites, nullptr);
  r.sites[r.count++] = {nullptr, 1, "[ -n nested ]", {1, 0, 0}, 20, 0, 0, 1};
  r.sites[r.count++] = {nullptr, 1, "[ -n a ]", {1, 0, 0}, 30, 0, 0, 1};
  text_placing* p = begin_text_placing(&r, &cov, quoted_words{});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(place_text_sites(p), 0);
  end_text_placing(p);
  EXPECT_EQ(placed(r.sites[0], dir.path()), "t.sh:3,keyed");
  EXPECT_EQ(placed(r.sites[1], dir.path()), "out");
  release_run_sites(&r);
  release_coverage(&cov);
}

// Places counted into a run's shared table as a traced bash counts them,
// by this process and a forked child, come back with their frames, the
// first bytes of their unread parts and their sites; a place of no file
// that counts gets no entry.
TEST_F(TextPlaces, ThroughTheRunsTable) {
  shared_run run("+" + dir.path() + "\n");
  run.start_counting(dir.path());
  const std::string rest(300, 'r');
  const text_frame callers[] = {{"t.sh", 2}, {"/nowhere/else.sh", 9}};
  const text_origin origin = {
      text_of_eval, 0, 2, 2, nullptr, "lib.sh", dir.path().c_str(), callers, 2, rest.c_str(), rest.size()};
  uint64_t entry = 0;
  ASSERT_EQ(text_entry_of(origin, &entry), 1);
  uint64_t again = 0;
  EXPECT_EQ(text_entry_of(origin, &again), 1);
  EXPECT_EQ(again, entry);
  EXPECT_EQ(count_text_site(entry, 3, "[ -n a ]", outcome_true), 1);
  pid_t child = fork();
  if (child == 0) _exit(count_text_site(entry, 3, "[ -n a ]", outcome_false) == 1 ? 0 : 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  const text_origin nobody = {text_of_command, 0, 1, 4, nullptr, nullptr, nullptr, nullptr, 0, "[ x ]", 5};
  uint64_t none = 0;
  EXPECT_EQ(text_entry_of(nobody, &none), 0);
  EXPECT_EQ(none, 0u);
  stop_site_counting();

  site_space all;
  ASSERT_EQ(map_run_sites(run.descriptor(), run.made(), &all), 0);
  const sites_image image = {all.buckets, all.head->bucket_count, all.arena, all.mapped};
  coverage cov{};
  run_sites r{};
  ASSERT_EQ(gather_shared_sites(&r, &cov, image), 0);
  unmap_run(nullptr, &all);
  ASSERT_EQ(r.text_count, 1u);
  EXPECT_EQ(std::string(r.texts[0].frames), "T 1 300\nC 2 " + lib + "\nF " + lib + "\nS 2 " + t + "\nS 9 \n");
  EXPECT_EQ(std::string(r.texts[0].text), std::string(kept_rest, 'r'));
  EXPECT_EQ(r.texts[0].line, 2u);
  ASSERT_EQ(r.count, 1u);
  EXPECT_EQ(r.sites[0].origin, r.texts[0].at);
  EXPECT_EQ(r.sites[0].counts[0], 1u);
  EXPECT_EQ(r.sites[0].counts[1], 1u);
  release_run_sites(&r);
  release_coverage(&cov);
}

// A fork's place is found by its child alone, whose parent noted it: not
// by another process, not under another parent, not once another fork
// took the slot.
TEST(ForkPlaces, FoundByTheChildItWasNotedFor) {
  std::vector<fork_place> table(fork_place_count);
  const fork_place noted = {0, 100, 12, 0, 34, 0};
  note_fork_place(table.data(), 4242, noted);
  fork_place found = {};
  ASSERT_EQ(find_fork_place(table.data(), 4242, 100, &found), 1);
  EXPECT_EQ(found.line, 12u);
  EXPECT_EQ(found.path, 34u);
  EXPECT_EQ(find_fork_place(table.data(), 4242, 101, &found), 0);
  EXPECT_EQ(find_fork_place(table.data(), 4243, 100, &found), 0);
  EXPECT_EQ(find_fork_place(table.data(), 0, 0, &found), 0);
  note_fork_place(table.data(), 4242 + fork_place_count, {0, 100, 7, 5, 0, 0});
  EXPECT_EQ(find_fork_place(table.data(), 4242, 100, &found), 0);
  ASSERT_EQ(find_fork_place(table.data(), 4242 + fork_place_count, 100, &found), 1);
  EXPECT_EQ(found.text, 5u);
}

}  // namespace
