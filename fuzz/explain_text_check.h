// The checks explain_fuzzer makes of an explanation, on the text alone and
// the run's exit status: no NUL byte; a Result line whose exit status is
// the run's and whose verdict fits it ("true" 0, "false" 1, "malformed" 1
// with a diagnostic); and the values stated for the primaries, combined by
// the connectives of the Combined section node by node, give the result.
// Only those parts are read, so that lines added around them pass.
#pragma once

#include <string>

// Empty when the text passes; otherwise what is wrong with it.
// has_diagnostic: the run wrote on standard error (or it was not captured).
std::string explain_text_problem(const std::string& text, int status, bool has_diagnostic);
