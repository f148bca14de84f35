// A second, recursive reading of the language, written straight from the
// grammar, the short forms, the bracket form and the primaries, that shares
// no code with the program (its operator recognition, integer words and
// access rules included). The grammar's loop keeps its nesting in a byte
// stack rather than in calls; comparing the two answers over many vectors
// is what shows that the loop reads the words as the recursion does.
//
// Used by the exhaustive sweep (tests/eval/reference_test.cpp) and by the
// fuzz targets of the program and of cond-explain, which ask it about every
// input they run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct reference_answer {
  int status = 1;              // the exit status cond must give
  std::string err;             // the one diagnostic line, or empty
  bool writes_output = false;  // the help text or the version line: status 0 once written
};

// What cond must answer for the whole vector, entry 0 first (an empty
// vector is allowed), asked of the file system, the process's ids and its
// descriptors as they are when it is called. Nothing is written anywhere.
// A reference that finds itself reading past the vector aborts.
reference_answer reference_run(const std::vector<std::string_view>& vector);
