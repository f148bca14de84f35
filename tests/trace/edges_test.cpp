// cond-trace where a script, or whoever starts it, leaves things otherwise
// than usual, through the launcher installed in a prefix (trace_prefix.h):
// a test after a malformed one, a word with a DEL byte, standard input
// closed, the -o file removed while the script runs; and reports of
// coverage files that name a very long path or sources shorter than their
// counts. What a user sees is checked: the records, the script's own
// files, the report's lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run.h"
#include "temp_dir.h"
#include "trace_prefix.h"

namespace {

// The lines of the text that start with the prefix.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) found.push_back(text.substr(at, end - at));
  }
  return found;
}

// Whether every byte prints, or ends a line.
bool prints(const std::string& text) {
  for (unsigned char c : text)
    if (c != '\n' && (c < 0x20 || c >= 0x7f)) return false;
  return true;
}

// The header of each record: a test's words and its answer.
TEST(TraceEdges, EachRecordIsOfItsOwnCall) {
  temp_dir dir;
  write_file(dir / "s.sh",
             "[ ! = x ] 2>/dev/null\n"
             "[ x ]\n"
             "[ \"$(printf 'a\\177')\" ]\n");
  run_result r = traced({"-o", "t.txt", "s.sh"}, in_dir(dir.path()));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string records = read_file(dir / "t.txt");
  // A call after a malformed one has nothing of its diagnostic.
  EXPECT_EQ(
      lines_starting(records, "s.sh:"),
      (std::vector<std::string>{"s.sh:1: [ ! = x ] -> malformed, status 1", "s.sh:2: [ x ] -> true, status 0",
                                "s.sh:3: [ $'a\\x7f' ] -> true, status 0"}))
      << records;
  EXPECT_TRUE(prints(records)) << records;
}

// The records' file removed by the script: the tests run on and answer
// as before, and no record goes anywhere the script reads, as when each
// record opens the file anew (equal limits) and when one descriptor is
// kept above the soft limit.
TEST(TraceEdges, RecordsFileRemovedMeanwhile) {
  temp_dir dir;
  write_file(dir / "s.sh",
             "[ a = a ] && echo one\n"
             "rm t.txt\n"
             "[ b = b ] && echo two\n"
             "[ c = c ] && echo three\n");
  struct rlimit limit = {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t soft = limit.rlim_cur < 1024 ? limit.rlim_cur : 1024;
  for (const rlim_t hard : {soft, limit.rlim_max}) {
    SCOPED_TRACE("descriptor limits " + std::to_string(soft) + " and " + std::to_string(hard));
    write_file(dir / "input.txt", "");
    int input = open((dir / "input.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(input, 0);
    run_options options = in_dir(dir.path(), {}, [soft, hard] {
      const struct rlimit wanted = {soft, hard};
      if (setrlimit(RLIMIT_NOFILE, &wanted) != 0) fail_child_setup("setrlimit");
    });
    options.stdin_fd = input;
    run_result r = traced({"-o", "t.txt", "s.sh"}, options);
    close(input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "one\ntwo\nthree\n");
    EXPECT_EQ(read_file(dir / "input.txt"), "");
    EXPECT_EQ(read_file(dir / "t.txt"), "(none)");
  }
}

// Standard input closed: descriptor 0 is the first that the launcher's
// own files get, and none of them takes it for a failure.
TEST(TraceEdges, CoverageWithStandardInputClosed) {
  temp_dir dir;
  write_file(dir / "s.sh", "[ -n x ] && echo counted\n");
  run_result r = traced({"--coverage=c.info", "s.sh"}, in_dir(dir.path(), {}, [] { close(0); }));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "counted\n");
  const std::string coverage = read_file(dir / "c.info");
  EXPECT_NE(coverage.find("SF:" + (dir / "s.sh") + "\n"), std::string::npos) << coverage;
  EXPECT_NE(coverage.find("BRDA:1,0,0,1\n"), std::string::npos) << coverage;
}

// A tracefile of lcov's form that no run of this machine made, with a
// site on a line.
std::string tracefile(const std::string& file, const std::vector<int>& lines) {
  std::string text = "TN:\nSF:" + file + "\n";
  for (int line : lines)
    text += "BRDA:" + std::to_string(line) + ",0,0,1\nBRDA:" + std::to_string(line) + ",0,1,0\n";
  text += "BRF:" + std::to_string(2 * lines.size()) + "\nBRH:" + std::to_string(lines.size()) + "\n";
  for (int line : lines) text += "DA:" + std::to_string(line) + ",1\n";
  return text + "LF:" + std::to_string(lines.size()) + "\nLH:" + std::to_string(lines.size()) +
         "\nend_of_record\n";
}

// A name longer than any block the report keeps its names in.
TEST(TraceEdges, ReportOfAVeryLongFileName) {
  temp_dir dir;
  const std::string name = "/" + std::string(70000, 'p');  // 70,001 bytes
  write_file(dir / "long.info", tracefile(name, {1}));
  run_result r = traced({"--report", "long.info"}, in_dir(dir.path()));
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(name + ":1", 0), 0U);
}

// Sources that changed since their counts: a site on the line just past
// the last, one further on, and one in a file now empty show no line of
// source, and nothing but the report's own words.
TEST(TraceEdges, ReportOfSourcesShorterThanTheirCounts) {
  temp_dir dir;
  write_file(dir / "short.sh", "[ -n \"$one\" ]\n[ -n \"$two\" ]");  // the last line without its end
  write_file(dir / "empty.sh", "");
  write_file(dir / "cov.info", tracefile(dir / "empty.sh", {1}) + tracefile(dir / "short.sh", {2, 3, 9}));
  run_result r = traced({"--report", "cov.info"}, in_dir(dir.path()));
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(prints(r.out)) << r.out;
  const std::vector<std::string> shown = lines_starting(r.out, dir / "short.sh:2");
  ASSERT_EQ(shown.size(), 1U) << r.out;
  EXPECT_NE(shown[0].find(": [ -n \"$two\" ]"), std::string::npos) << shown[0];
  for (const std::string& place : {dir / "short.sh:3", dir / "short.sh:9", dir / "empty.sh:1"}) {
    const std::vector<std::string> lines = lines_starting(r.out, place);
    ASSERT_EQ(lines.size(), 1U) << place << " in\n" << r.out;
    EXPECT_EQ(lines[0].find('['), std::string::npos) << lines[0];
  }
}

}  // namespace
