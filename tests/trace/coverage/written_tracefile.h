// What the coverage writes, a tracefile or a report, read back from a real
// file, for the tests of the coverage's parts.
#pragma once

#include <string>

#include "trace/coverage/coverage.h"
#include "trace/coverage/coverage_report.h"

// The tracefile of c (folded) as write_tracefile writes it into a file.
std::string written_tracefile(const coverage& c);

// The report in the form of the tracefile's text, read and folded, as
// write_report writes it into a file.
std::string written_report(const std::string& text, const report_form& form);
