// Reading a shell word back into its bytes (shell_word_reader.h).
#include "shell_word_reader.h"

#include <string.h>

namespace {

// Gives -1 for a byte that is no hex digit, so callers test for >= 0 before using the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass over the text, with at as the cursor the methods share. Each quoted form is entered
// with at on its first byte, appends what it holds to result.bytes and leaves at just past the
// closing quote, so word() can join pieces: a'b c'"d" reads as the one word ab cd.
struct reader {
  const std::string& text;
  size_t at;
  shell_word_read result;

  // Returns false so that a caller can hand the refusal straight on; bytes gathered before it stay
  // in the result.
  bool refuse(const std::string& why) {
    result.ok = false;
    result.problem = why + " at byte " + std::to_string(at);
    return false;
  }

  // '...': up to the next quote, every byte as it is.
  bool single_quoted() {
    size_t close = text.find('\'', at + 1);
    if (close == std::string::npos) return refuse("a ' that does not close");
    result.bytes.append(text, at + 1, close - at - 1);
    at = close + 1;
    return true;
  }

  // One escape of $'...' at text[at] == '\\'.
  void ansi_escape() {
    // The two arrays run in parallel: a letter's index in the first picks its byte in the second.
    static const char letters[] = "abeEfnrtv\\'\"?";
    static const char values[] = "\a\b\x1b\x1b\f\n\r\t\v\\'\"?";
    char c = at + 1 < text.size() ? text[at + 1] : '\0';
    // strchr also finds the terminating null, so the end of the text must be kept from it or at
    // would move past the end.
    const char* letter = c != '\0' ? strchr(letters, c) : nullptr;
    if (letter != nullptr) {
      result.bytes += values[letter - letters];
      at += 2;
      return;
    }
    if (c == 'x' && at + 2 < text.size() && hex_value(text[at + 2]) >= 0) {
      int value = hex_value(text[at + 2]);
      at += 3;
      // The second digit is optional: \x41 gives 4 * 16 + 1 = 65, while \x4g gives byte 4 and
      // leaves the g.
      if (at < text.size() && hex_value(text[at]) >= 0) value = value * 16 + hex_value(text[at++]);
      result.bytes += static_cast<char>(value);
      return;
    }
    if (c >= '0' && c <= '7') {
      int value = 0;
      size_t digits = 0;
      for (at += 1; digits < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7'; ++digits)
        value = value * 8 + (text[at++] - '0');
      // Three octal digits can exceed a byte: \777 is 511, cut to 255.
      result.bytes += static_cast<char>(value & 0xff);
      return;
    }
    // Only the backslash is consumed; ansi_quoted reads the byte after it as an ordinary one.
    result.bytes += '\\';  // not an escape: the backslash stays
    at += 1;
  }

  // $'...': up to the next quote that no backslash escapes.
  bool ansi_quoted() {
    // Skips both opening bytes. An escaped quote is consumed by ansi_escape, so this condition
    // sees only one that closes.
    for (at += 2; at < text.size() && text[at] != '\'';) {
      if (text[at] == '\\')
        ansi_escape();
      else
        result.bytes += text[at++];
    }
    if (at >= text.size()) return refuse("a $' that does not close");
    at += 1;
    return true;
  }

  // "...": every byte as it is but the four a backslash escapes there.
  bool double_quoted() {
    for (at += 1; at < text.size() && text[at] != '"';) {
      char c = text[at];
      if (c == '$' || c == '`') return refuse("an expansion inside double quotes");
      if (c == '\\' && at + 1 < text.size() && strchr("\"\\$`\n", text[at + 1]) != nullptr) {
        // A backslash and newline together leave no byte.
        if (text[at + 1] != '\n') result.bytes += text[at + 1];
        at += 2;
        continue;
      }
      result.bytes += c;
      at += 1;
    }
    if (at >= text.size()) return refuse("a \" that does not close");
    at += 1;
    return true;
  }

  bool word() {
    const size_t start = at;
    while (at < text.size()) {
      const char c = text[at];
      if (c == ' ' || c == '\t' || c == '\n') break;
      if (strchr("|&;<>()", c) != nullptr) return refuse("an unquoted operator byte");
      if (strchr("`*?[{}", c) != nullptr) return refuse("an unquoted expansion or pattern byte");
      // Only the first byte matters: a~b and a#b are read as they stand.
      if (at == start && (c == '~' || c == '#')) return refuse("a leading unquoted ~ or #");
      if (c == '$') {
        if (at + 1 >= text.size() || text[at + 1] != '\'') return refuse("an unquoted $");
        if (!ansi_quoted()) return false;
      } else if (c == '\'') {
        if (!single_quoted()) return false;
      } else if (c == '"') {
        if (!double_quoted()) return false;
      } else if (c == '\\') {
        if (at + 1 >= text.size()) return refuse("a backslash at the end");
        if (text[at + 1] != '\n') result.bytes += text[at + 1];  // a line continues
        at += 2;
      } else {
        result.bytes += c;
        at += 1;
      }
    }
    // An empty pair of quotes moves at and so passes as an empty word.
    if (at == start) return refuse("no word");
    result.ok = true;
    result.end = at;
    return true;
  }
};

}  // namespace

shell_word_read read_shell_word(const std::string& text, size_t start) {
  reader r{text, start, {}};
  r.word();
  return r.result;
}
