// Checksums filled into expected tracefiles (checksummed.h).
#include "checksummed.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "trace/coverage/line_checksum.h"

namespace {

// A file that cannot be opened gives an empty list, so its DA lines get no checksum.
std::vector<std::string> source_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string checksummed(const std::string& tracefile) {
  std::istringstream in(tracefile);
  std::string out;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // These lines serve every DA line up to the next SF line, so SF must come first in a record.
    if (line.rfind("SF:", 0) == 0) lines = source_lines(line.substr(3));
    out += line + "\n";
    if (line.rfind("DA:", 0) == 0 && line.find(',') == line.rfind(',')) {
      // stoul stops at the comma: "DA:4,2" gives 4, whose text is lines[3]. A DA line with a
      // second comma never gets here.
      size_t n = std::stoul(line.substr(3));
      if (n >= 1 && n <= lines.size()) {
        char room[line_checksum_room];
        line_checksum(lines[n - 1].data(), lines[n - 1].size(), room);
        out += "#checksum:" + std::to_string(n) + "," + room + "\n";
      }
    }
  }
  return out;
}
