// The one way to report a malformed expression: a single line on standard
// error behind the name the program was run under, then exit status 1.
#pragma once

[[noreturn]] void syntax_error(const char* format, const char* argument);
[[noreturn]] void missing_argument();
