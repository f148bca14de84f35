// What the coverage writes as a tracefile, read back from a real file, for
// the tests of the coverage's parts.
#pragma once

#include <string>

#include "trace/coverage/coverage.h"

// The tracefile of c (folded) as write_tracefile writes it into a file.
std::string written_tracefile(const coverage& c);
