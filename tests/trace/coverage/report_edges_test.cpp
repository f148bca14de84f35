// The coverage report in the test's process, also under the sanitizers,
// which see every byte read or written out of bounds: a file name longer
// than a block of kept names, and sources shorter than their counts (a
// site just past the last line, one further on, an empty file).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "temp_dir.h"
#include "trace/coverage/coverage.h"
#include "trace/coverage/coverage_report.h"
#include "trace/coverage/tracefile.h"
#include "written_tracefile.h"

namespace {

std::string site_records(const std::string& file, const std::vector<int>& lines) {
  std::string text = "TN:\nSF:" + file + "\n";
  for (int line : lines)
    text += "BRDA:" + std::to_string(line) + ",0,0,1\nBRDA:" + std::to_string(line) +
            ",0,1,0\nDA:" + std::to_string(line) + ",1\n";
  return text + "end_of_record\n";
}

// The full report of the tracefile's text.
std::string reported(const std::string& text) { return written_report(text, {0, 80, nullptr}); }

TEST(ReportEdges, VeryLongFileName) {
  const std::string name = "/" + std::string(70000, 'p');
  const std::string report = reported(site_records(name, {1}));
  EXPECT_EQ(report.rfind(name + ":1", 0), 0U);
}

TEST(ReportEdges, SourcesShorterThanTheirCounts) {
  temp_dir dir;
  write_file(dir / "short.sh", "[ -n \"$one\" ]\n[ -n \"$two\" ]");
  write_file(dir / "empty.sh", "");
  const std::string report =
      reported(site_records(dir / "empty.sh", {1}) + site_records(dir / "short.sh", {2, 3, 9}));
  EXPECT_NE(report.find((dir / "short.sh") + ":2:1: "), std::string::npos) << report;
  EXPECT_NE(report.find(": [ -n \"$two\" ]\n"), std::string::npos) << report;
  // Only the one line of source that is there.
  EXPECT_EQ(report.find('['), report.rfind('[')) << report;
  for (unsigned char c : report) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << report;
}

}  // namespace
