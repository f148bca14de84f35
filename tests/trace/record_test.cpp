// The trace record in this process, over the explained layers: the words
// quoted for the shell, and records far longer than the text's buffer
// (every line of a long list behind the margin, across its flushes), so
// that the sanitizers see the record grow. The record goes to a file of
// its own; the run's diagnostics to a capture of standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "explain/events.h"
#include "invocation/in_process.h"
#include "output_capture.h"
#include "temp_dir.h"
#include "trace/trace_record.h"

namespace {

struct traced_run {
  int status;
  std::string diagnostic;
  std::string record;
};

// One run of the words behind the name, and its record at the place.
traced_run trace(const std::string& name, const std::vector<std::string>& words,
                 const trace_place& place = {"s.sh", "7", nullptr}) {
  std::vector<std::string> vector = {name};
  vector.insert(vector.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& w : vector) argv.push_back(w.data());
  argv.push_back(nullptr);
  temp_dir dir;
  int fd = open((dir / "trace").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  traced_run r;
  output_capture err(2);
  start_log();
  r.status = run_in_process(static_cast<int>(argv.size()) - 1, argv.data());
  EXPECT_EQ(write_trace_record(fd, place, argv.data(), static_cast<int>(argv.size()) - 1, r.status), 0);
  r.diagnostic = err.finish();
  off_t size = lseek(fd, 0, SEEK_END);
  r.record.resize(static_cast<size_t>(size));
  EXPECT_EQ(pread(fd, r.record.data(), r.record.size(), 0), size);
  close(fd);
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the record ends inside a line";
  return lines;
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

TEST(TraceRecord, PlaceInAFunction) {
  traced_run r = trace("[", {"x", "]"}, {"lib/a b.sh", "12", "check"});
  EXPECT_EQ(r.record,
            "lib/a b.sh:12 (in check): [ x ] -> true, status 0\n"
            "  [1] x: true, a word that is not empty.\n");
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
  std::vector<std::string> lines = lines_of(r.record);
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
  std::vector<std::string> lines = lines_of(r.record);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 29), " '(' x -> malformed, status 1");
  EXPECT_GT(r.record.size(), 40000u);
  EXPECT_EQ(lines[1], "  Malformed: cond: argument expected");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("  ", 0), 0u) << lines[i];
}

}  // namespace
