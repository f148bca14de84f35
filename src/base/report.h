// The one way to report a malformed expression: a single line on standard
// error behind the name the program was run under, then exit status 1.
#pragma once

[[noreturn]] void syntax_error(const char* format, const char* argument);
[[noreturn]] void missing_argument();

// The run needed memory for a very deep expression or a long group list
// and the system had none to give.
[[noreturn]] void memory_exhausted();

// The line every part of the system says when it had no memory to go on
// with (the explanation, the built-in, cond-trace), behind its own name.
inline constexpr char memory_exhausted_line[] = "memory exhausted\n";

// The help text or the version line could not be written.
[[noreturn]] void write_error();
