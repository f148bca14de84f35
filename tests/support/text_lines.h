// A program's output or a written file, line by line, for tests that look
// at single lines of it.
#pragma once

#include <string>
#include <vector>

// The lines of text without their line ends; bytes after the last line
// end make no line.
std::vector<std::string> lines_of(const std::string& text);
