// The trace record in this process, over the explained layers: the words
// quoted for the shell and shortened when long, the place with its caller
// and its trap, what each "!" made of its operand, the links a file check
// followed, the hints for malformed lists, what kind of call it was, and
// records far longer than the text's buffer (every line of a long list
// behind the margin, across its flushes), so that the sanitizers see the
// record grow. The record goes to a file of its own; the run's diagnostics
// to a capture of standard error. Also the run's shared block, made and
// attached in this process, and its closing line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "explain/events.h"
#include "explain/text.h"
#include "fixtures.h"
#include "invocation/in_process.h"
#include "output_capture.h"
#include "temp_dir.h"
#include "text_lines.h"
#include "trace/record_memo.h"
#include "trace/trace_record.h"
#include "trace/trace_run.h"
#include "word_list.h"

namespace {

struct traced_run {
  int status;
  std::string diagnostic;
  std::string record;
};

// One run of the words behind the name, and its record at the place.
traced_run trace(const std::string& name, const std::vector<std::string>& words,
                 const trace_place& place = {"s.sh", "7", nullptr, nullptr, nullptr, nullptr, nullptr},
                 size_t shown_bytes = 200) {
  std::vector<std::string> vector = {name};
  vector.insert(vector.end(), words.begin(), words.end());
  word_list argv(std::move(vector));
  temp_dir dir;
  int fd = open((dir / "trace").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  traced_run r;
  output_capture err(2);
  text_shorten_words(shown_bytes);
  start_log();
  r.status = run_in_process(argv.count(), argv.list());
  EXPECT_EQ(write_trace_record(fd, nullptr, place, argv.list(), argv.count(), r.status), 0);
  r.diagnostic = err.finish();
  off_t size = lseek(fd, 0, SEEK_END);
  r.record.resize(static_cast<size_t>(size));
  EXPECT_EQ(pread(fd, r.record.data(), r.record.size(), 0), size);
  close(fd);
  return r;
}

// The record's lines; it must end where its last line ends.
std::vector<std::string> record_lines(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the record ends inside a line";
  return lines_of(text);
}

TEST(TraceRecord, WordsQuotedForTheShell) {
  struct quoting_case {
    std::vector<std::string> words;
    std::string header;
  };
  const std::vector<quoting_case> cases = {
      {{"-n", ""}, "cond -n ''"},
      {{"a b", "!=", "it's"}, "cond 'a b' != 'it'\\''s'"},
      {{"\t\n\\'x", "=", "\xc3\xa9"}, "cond $'\\t\\n\\\\\\'x' = $'\\xc3\\xa9'"},
      {{"(", "x", ")"}, "cond '(' x ')'"},
      {{"*", "=", "$HOME"}, "cond '*' = '$HOME'"},
      {{"-d", "/tmp/a_b.c+d=e:f,g@h%i^j]k!l"}, "cond -d /tmp/a_b.c+d=e:f,g@h%i^j]k!l"},
      {{"~x", "=", "[y"}, "cond '~x' = '[y'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    traced_run r = trace("cond", c.words);
    ASSERT_FALSE(r.record.empty());
    std::string first = r.record.substr(0, r.record.find('\n'));
    EXPECT_EQ(first.substr(0, first.find(" -> ")), "s.sh:7: " + c.header);
  }
}

// The place: a file's line, a function with the place it was called from
// (or the trap whose text called it), and a trap's own text.
TEST(TraceRecord, PlaceWithItsCaller) {
  struct place_case {
    trace_place place;
    std::string header;
  };
  const std::vector<place_case> cases = {
      {{"lib/a b.sh", "12", "check", nullptr, nullptr, nullptr, nullptr}, "lib/a b.sh:12 (in check): "},
      {{"lib.sh", "12", "check", "main.sh", "40", nullptr, nullptr},
       "lib.sh:12 (in check, from main.sh:40): "},
      {{"lib.sh", "3", "cleanup", nullptr, "1", nullptr, "EXIT"},
       "lib.sh:3 (in cleanup, from the EXIT trap): "},
      {{"main.sh", "1", nullptr, nullptr, nullptr, "SIGINT", nullptr}, "the SIGINT trap, line 1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    traced_run r = trace("[", {"x", "]"}, c.place);
    EXPECT_EQ(r.record, c.header +
                            "[ x ] -> true, status 0\n"
                            "  [1] x: true, a word that is not empty.\n");
  }
}

// Each deciding "!" says what it made of its operand: a primary, a group
// (by its first and last primary) or the "!" on the line before.
TEST(TraceRecord, NegationsTurnTheirOperand) {
  struct negation_case {
    std::vector<std::string> words;
    std::string record;
  };
  const std::vector<negation_case> cases = {
      {{"!", "-n", "x"},
       "s.sh:7: cond ! -n x -> false, status 1\n"
       "  [1] -n x: true, the string is not empty.\n"
       "  The negation ! turns [1] from true into false.\n"},
      {{"!", "!", "x"},
       "s.sh:7: cond ! ! x -> true, status 0\n"
       "  [1] x: true, a word that is not empty.\n"
       "  The negation ! turns [1] from true into false.\n"
       "  The negation ! before it turns that from false into true.\n"},
      {{"!", "(", "a", "-a", "", ")"},
       "s.sh:7: cond ! '(' a -a '' ')' -> true, status 0\n"
       "  [2] \"\": false, the empty word.\n"
       "  The negation ! turns ( [1] ... [2] ) from false into true.\n"
       "  Decided by: [2]\n"},
      {{"x", "-a", "!", "", "-o", "!", "(", "y", ")"},
       "s.sh:7: cond x -a ! '' -o ! '(' y ')' -> true, status 0\n"
       "  [1] x: true, a word that is not empty.\n"
       "  [2] \"\": false, the empty word.\n"
       "  The negation ! turns [2] from false into true.\n"
       "  Decided by: [1], [2]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(trace("cond", c.words).record, c.record);
  }
}

// A file check that followed a symbolic link names the link's target, and
// where a chain of links led; one that looked at the link itself does not.
TEST(TraceRecord, FollowedLinksNameTheirTarget) {
  temp_dir dir;
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  write_file(dir / "target", "abc");
  ASSERT_EQ(symlink("target", (dir / "one").c_str()), 0);
  ASSERT_EQ(symlink("one", (dir / "two").c_str()), 0);
  ASSERT_EQ(symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
  struct link_case {
    std::vector<std::string> words;
    std::vector<std::string> link_lines;
  };
  const std::vector<link_case> cases = {
      {{"-s", dir / "one"}, {"    " + (dir / "one") + " is a symbolic link to target, followed."}},
      {{"-f", dir / "two"},
       {"    " + (dir / "two") + " is a symbolic link to one, itself a link, followed on to " + real +
        "/target."}},
      {{"-e", dir / "dangling"},
       {"    " + (dir / "dangling") + " is a symbolic link to " + (dir / "missing") + ", followed."}},
      {{dir / "one", "-ef", dir / "target"},
       {"    " + (dir / "one") + " is a symbolic link to target, followed."}},
      {{"-L", dir / "one"}, {}},
      {{"-s", dir / "target"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    std::vector<std::string> links;
    for (const std::string& line : record_lines(trace("cond", c.words).record))
      if (line.find("is a symbolic link") != std::string::npos) links.push_back(line);
    EXPECT_EQ(links, c.link_lines);
  }
}

// A word longer than 200 bytes shows its first 200 and its length, in the
// header, in the primary's line and in the mark of a malformed list, whose
// "^" stands under the word that stopped the reading; 0 shows it whole.
TEST(TraceRecord, LongWordsShortened) {
  const std::string word(100000, 'a');
  const std::string shown = std::string(200, 'a') + "...(100000 bytes)";
  traced_run r = trace("cond", {"-n", word});
  EXPECT_EQ(r.record, "s.sh:7: cond -n " + shown +
                          " -> true, status 0\n"
                          "  [1] -n " +
                          shown + ": true, the string is not empty.\n");
  const std::string quoted = std::string(199, 'a') + " b" + std::string(300, 'c');
  EXPECT_EQ(record_lines(trace("cond", {quoted, "=", "x"}).record)[0],
            "s.sh:7: cond '" + std::string(199, 'a') + " '...(501 bytes) = x -> false, status 1");
  std::vector<std::string> lines = record_lines(trace("[", {word, "==", "b", "]"}).record);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "    [ " + shown + " == b ]");
  EXPECT_EQ(lines[3], "    " + std::string(2 + shown.size() + 1, ' ') + "^");
  traced_run whole =
      trace("cond", {"-n", word}, {"s.sh", "7", nullptr, nullptr, nullptr, nullptr, nullptr}, 0);
  EXPECT_GT(whole.record.size(), 2 * word.size());
  // The place's file is a name, never shortened, also where it is quoted.
  const std::string file = " " + std::string(300, 'f') + ".sh";
  traced_run place = trace("[", {"x", "]"}, {file.c_str(), "7", nullptr, nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(record_lines(place.record)[0], "'" + file + "':7: [ x ] -> true, status 0");
}

// The two malformed lists that real scripts make most get a hint in the
// record as in cond-explain: "==" for "=", and three words led by "!".
TEST(TraceRecord, HintsForMalformedLists) {
  std::vector<std::string> lines = record_lines(trace("[", {"$a", "==", "b", "]"}).record);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "    Hint: strings are compared with =, not ==: write = here.");
  lines = record_lines(trace("test", {"!", "=", "!"}).record);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines.back(),
      "    Hint: three words that begin with \"!\" are read as \"!\" before a test of two words, not as a "
      "comparison of the string \"!\"; to compare strings that may be \"!\", put a letter before both: "
      "test \"x$a\" = \"x$b\".");
}

// What a call was, for the counts and --only: false, malformed, and
// surprising where a word was taken otherwise than it looks, also in a
// primary that did not decide, whose lines the record then shows too.
TEST(TraceRecord, KindsOfCalls) {
  struct kind_case {
    std::vector<std::string> words;
    unsigned kinds;
  };
  const std::vector<kind_case> cases = {
      {{"x"}, 0},
      {{""}, call_false},
      {{"x", "=", "y"}, call_false},
      {{"x", "==", "y"}, call_malformed},
      {{"-n"}, call_surprising},
      {{"!", "-n"}, call_false | call_surprising},
      {{"-z", "!", "-o", "x"}, call_surprising},
      {{"-z", "!", "-a", "x"}, call_false | call_surprising},
      {{"--help"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "" : c.words[0]);
    std::vector<std::string> vector = {"cond"};
    vector.insert(vector.end(), c.words.begin(), c.words.end());
    word_list argv(std::move(vector));
    output_capture out(1), err(2);
    start_log();
    int status = run_in_process(argv.count(), argv.list());
    EXPECT_EQ(kinds_of_call(argv.list(), argv.count(), status), c.kinds);
  }
  EXPECT_EQ(trace("cond", {"-z", "!", "-o", "x"}).record,
            "s.sh:7: cond -z ! -o x -> true, status 0\n"
            "  [1] -z !: false, the string is not empty.\n"
            "    The word ! is an operand here, not the negation \"!\".\n"
            "  [2] x: true, a word that is not empty.\n"
            "  Decided by: [2]\n");
}

// A list of many primaries, all deciding: each has its lines, and the
// "Decided by:" line, longer than the text's buffer on its own, is one
// line behind the margin.
TEST(TraceRecord, LongListAcrossTheBuffer) {
  const int primaries = 6000;
  std::vector<std::string> words;
  for (int i = 0; i < primaries; ++i) {
    if (i > 0) words.push_back("-a");
    words.push_back("w" + std::to_string(i));
  }
  traced_run r = trace("cond", words);
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines = record_lines(r.record);
  ASSERT_EQ(lines.size(), static_cast<size_t>(primaries) + 2);
  EXPECT_EQ(lines[1], "  [1] w0: true, a word that is not empty.");
  EXPECT_EQ(lines[primaries], "  [6000] w5999: true, a word that is not empty.");
  const std::string& decided = lines.back();
  EXPECT_GT(decided.size(), 16384u);
  EXPECT_EQ(decided.rfind("  Decided by: [1], [2], ", 0), 0u);
  EXPECT_EQ(decided.substr(decided.size() - 14), "[5999], [6000]");
}

// A malformed list far longer than the buffer: the marked words around
// the place, every line of the section behind the margin.
TEST(TraceRecord, LongMalformedListBehindTheMargin) {
  std::vector<std::string> words(20000, "(");
  words.push_back("x");
  traced_run r = trace("cond", words);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.diagnostic, "cond: argument expected\n");
  std::vector<std::string> lines = record_lines(r.record);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 29), " '(' x -> malformed, status 1");
  EXPECT_GT(r.record.size(), 40000u);
  EXPECT_EQ(lines[1], "  Malformed: cond: argument expected");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("  ", 0), 0u) << lines[i];
}

// The run's block, made as the launcher makes it and attached as a traced
// bash attaches it: its strings, and counts that one mapping adds and the
// other sees. A handle that names no run of this layout gives none.
TEST(TraceRun, MadeAndAttached) {
  const char* under[] = {"/srv/a", "/srv/b c"};
  const run_settings settings = {shared_file, call_false, under, 2, "+/srv/a\n-/srv/a/lib.bash\n", 0, 0};
  int fd = -1;
  trace_run* made = make_run(settings, &fd);
  ASSERT_NE(made, nullptr);
  char room[run_handle_room];
  const std::string handle = run_handle(made, fd, room);
  EXPECT_EQ(handle, std::to_string(getpid()) + ":" + std::to_string(fd) + ":" + std::to_string(made->size));
  site_space space;
  trace_run* attached = attach_run(handle.c_str(), &space);
  ASSERT_NE(attached, nullptr);
  EXPECT_NE(attached, made);
  ASSERT_NE(space.head, nullptr);
  EXPECT_EQ(space.head, &attached->sites);
  EXPECT_GE(space.mapped, 4096u);
  std::vector<std::string> paths;
  for (const char* p = run_string(attached, attached->under); *p != '\0'; p += strlen(p) + 1)
    paths.push_back(p);
  EXPECT_EQ(paths, (std::vector<std::string>{"/srv/a", "/srv/b c"}));
  EXPECT_EQ(std::string(run_string(attached, attached->coverage_paths)), "+/srv/a\n-/srv/a/lib.bash\n");
  EXPECT_EQ(attached->flags, static_cast<uint32_t>(shared_file));
  EXPECT_EQ(attached->only, static_cast<uint32_t>(call_false));
  run_counts counts = {};
  count_call(&counts, call_false | call_surprising);
  count_call(&counts, call_malformed);
  counts.lost = 2;
  counts.uncounted = 3;
  add_counts(attached, counts);
  add_counts(made, counts);
  EXPECT_EQ(made->counts.tests, 4u);
  EXPECT_EQ(made->counts.false_tests, 2u);
  EXPECT_EQ(made->counts.malformed, 2u);
  EXPECT_EQ(made->counts.surprising, 2u);
  EXPECT_EQ(attached->counts.lost, 4u);
  EXPECT_EQ(made->counts.uncounted, 6u);
  // This process holds the life lock, as the launcher does.
  EXPECT_EQ(run_lives(attached), 1);
  // Another process, no number, no size or a size that is not the block's.
  const std::string size = std::to_string(made->size);
  const std::string named = std::to_string(getpid()) + ":" + std::to_string(fd);
  for (const std::string& bad :
       {std::to_string(getpid() + 1) + ":" + std::to_string(fd) + ":" + size, "x:1:" + size, named,
        named + ":", named + ":" + std::to_string(made->size + 4096), named + ":4095",
        std::to_string(getpid()) + ":0:" + size, std::string("")}) {
    site_space none;
    EXPECT_EQ(attach_run(bad.c_str(), &none), nullptr) << bad;
    EXPECT_EQ(none.head, nullptr) << bad;
  }
  unmap_run(attached, &space);
  site_space nothing = {};
  unmap_run(made, &nothing);
  close(fd);
}

// A run without coverage has no arena for sites.
TEST(TraceRun, NoSitesWithoutCoverage) {
  const run_settings settings = {0, 0, nullptr, 0, nullptr, 0, 0};
  int fd = -1;
  trace_run* made = make_run(settings, &fd);
  ASSERT_NE(made, nullptr);
  site_space space;
  char room[run_handle_room];
  trace_run* attached = attach_run(run_handle(made, fd, room), &space);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(space.head, nullptr);
  EXPECT_EQ(made->sites.arena_size, 0u);
  unmap_run(attached, &space);
  unmap_run(made, &space);
  close(fd);
}

TEST(TraceRun, ClosingLine) {
  struct closing_case {
    run_counts counts;
    std::string line;
  };
  const std::vector<closing_case> cases = {
      {{0, 0, 0, 0, 0, 0, 0}, "cond-trace: 0 tests traced: 0 false, 0 malformed, 0 surprising.\n"},
      {{1, 1, 0, 0, 1, 0, 0},
       "cond-trace: 1 test traced: 1 false, 0 malformed, 0 surprising; 1 record lost.\n"},
      {{12, 3, 1, 2, 4, 0, 0},
       "cond-trace: 12 tests traced: 3 false, 1 malformed, 2 surprising; 4 records lost.\n"},
      {{2, 0, 0, 0, 0, 0, 1},
       "cond-trace: 2 tests traced: 0 false, 0 malformed, 0 surprising; 1 test not counted for coverage.\n"},
      {{9, 0, 0, 0, 1, 0, 7},
       "cond-trace: 9 tests traced: 0 false, 0 malformed, 0 surprising; 1 record lost; 7 tests not counted "
       "for coverage.\n"},
      {{3, 0, 0, 0, 0, 1, 0},
       "cond-trace: 3 tests traced: 0 false, 0 malformed, 0 surprising; 1 test not traced.\n"},
      {{0, 0, 0, 0, 2, 5, 4},
       "cond-trace: 0 tests traced: 0 false, 0 malformed, 0 surprising; 2 records lost; 5 tests not traced; "
       "4 "
       "tests not counted for coverage.\n"},
  };
  temp_dir dir;
  for (const auto& c : cases) {
    trace_run run = {};
    run.counts = c.counts;
    int fd = open((dir / "closing").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    text_start_on(fd);
    put_closing_line(&run);
    EXPECT_EQ(text_finish(), 0);
    std::string text(200, '\0');
    text.resize(static_cast<size_t>(pread(fd, text.data(), text.size(), 0)));
    close(fd);
    EXPECT_EQ(text, c.line);
  }
}

}  // namespace

namespace {

// One run of the words, noted for the last record (record_memo.h): its
// record (a stand-in, with `extra` bytes more) kept when nothing was
// recalled; what was recalled, or "(none)"; "(not noted)" when the call
// cannot be recalled at all.
std::string recalled_after(const std::vector<std::string>& words, const trace_place& place,
                           size_t limit = 200, size_t extra = 0) {
  std::vector<std::string> vector = {"["};
  vector.insert(vector.end(), words.begin(), words.end());
  vector.push_back("]");
  word_list argv(std::move(vector));
  const int argc = argv.count();
  output_capture err(2);
  start_log();
  const int status = run_in_process(argc, argv.list());
  err.finish();
  if (!note_call({&place, argv.list(), argc, status, limit})) return "(not noted)";
  size_t n = 0;
  const char* kept = recall_record(&n);
  if (kept != nullptr) return std::string(kept, n);
  // As the loadable makes it: piece by piece, then kept.
  const std::string record = "record of " + testing::PrintToString(words) + std::string(extra, '.');
  for (size_t at = 0; at < record.size(); at += 1000)
    add_to_record(record.data() + at, std::min<size_t>(1000, record.size() - at));
  keep_record();
  return "(none)";
}

// The last record is given again to the same call only: not to a call
// with another word, place, status or length limit of words, nor to one
// whose explanation looks at the system again (a file, a terminal); a call
// or a record too large to keep is made anew each time.
TEST(TraceRecord, LastRecordForTheSameCallOnly) {
  const trace_place place = {"s.sh", "7", nullptr, nullptr, nullptr, nullptr, nullptr};
  const trace_place other_line = {"s.sh", "8", nullptr, nullptr, nullptr, nullptr, nullptr};
  const trace_place in_function = {"s.sh", "7", "f", "s.sh", "9", nullptr, nullptr};
  const std::vector<std::string> same = {"a", "=", "a"};
  const std::string first = "record of " + testing::PrintToString(same);
  recalled_after(same, place);
  EXPECT_EQ(recalled_after(same, place), first);
  EXPECT_EQ(recalled_after(same, place), first);
  const std::vector<std::pair<std::vector<std::string>, const trace_place*>> others = {
      {{"a", "=", "b"}, &place},  {same, &other_line}, {same, &in_function},
      {{"a", "!=", "a"}, &place}, {{"a"}, &place},
  };
  for (const auto& [words, where] : others) {
    SCOPED_TRACE(testing::PrintToString(words) + " at " + where->line);
    recalled_after(same, place);
    EXPECT_EQ(recalled_after(same, place), first);
    EXPECT_EQ(recalled_after(words, *where), "(none)");
    EXPECT_EQ(recalled_after(same, place), "(none)");  // the other's is the last record now
  }
  EXPECT_EQ(recalled_after(same, place, 0), "(none)");
  EXPECT_EQ(recalled_after({"-e", "/"}, place), "(not noted)");
  EXPECT_EQ(recalled_after({"-t", "1"}, place), "(not noted)");
  EXPECT_EQ(recalled_after({std::string(5000, 'w')}, place), "(not noted)");
  EXPECT_EQ(recalled_after(same, place, 200, 9000), "(none)");
  EXPECT_EQ(recalled_after(same, place, 200, 9000), "(none)");
  EXPECT_EQ(recalled_after(same, place, 200, 7000), "(none)");
  EXPECT_EQ(recalled_after(same, place, 200, 7000).size(), first.size() + 7000);
  forget_record();
}

}  // namespace
