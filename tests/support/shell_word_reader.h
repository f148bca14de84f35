// Reads a word of a shell command line back into its bytes, as bash reads
// an argument in a script, so that a word the trace record quoted for the
// shell can be checked to come back unchanged. Written from the shell's
// quoting rules, sharing no code with the quoting itself:
// - unquoted bytes stand for themselves; a backslash takes the byte after
//   it as it is;
// - '...' holds every byte but the quote as it is;
// - $'...' holds escapes: \a \b \e \E \f \n \r \t \v \\ \' \" \?, \xH or
//   \xHH in hexadecimal, \N to \NNN in octal; any other byte after a
//   backslash keeps the backslash;
// - "..." holds every byte as it is but \" \\ \$ \` and a backslash before
//   a newline.
// A word is refused where the shell would not take it as that one word
// unchanged: an unquoted blank, newline or operator byte (| & ; < > ( ))
// inside it, an unquoted $ (but for $'), `, glob byte (* ? [) or brace, a
// leading unquoted ~ or #, a $ or ` inside double quotes, a quote that
// does not close, or no byte at all.
#pragma once

#include <stddef.h>

#include <string>

struct shell_word_read {
  bool ok = false;
  std::string bytes;  // the word's bytes, when ok
  size_t end = 0;     // where the word ended: at a blank or newline, or at the end
  std::string problem;
};

// The word that starts at text[start] and runs up to the first unquoted
// space, tab or newline (or the end of the text).
shell_word_read read_shell_word(const std::string& text, size_t start = 0);
