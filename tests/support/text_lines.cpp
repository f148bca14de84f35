// Text split into lines (text_lines.h).
#include "text_lines.h"

// Empty lines count: "a\n\nb" gives "a" and "", and the unfinished "b" is dropped.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}
