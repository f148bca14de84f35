// Words quoted for the shell (shell_words.h).
#include "explain/shell_words.h"

#include <string.h>

#include "explain/text.h"

namespace {

// Bytes that mean nothing to the shell's reading of a word anywhere in it.
int is_plain(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 1;
  // strchr also finds the terminating zero of its list, so the zero byte has to be ruled out
  // first.
  return c != '\0' && strchr("-_./+=:,@%^]!", c) != nullptr;
}

int prints(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// Takes any byte, one above 0x7e included: a newline becomes \n, and the byte 0x1b, having no
// letter here, becomes \x1b.
void put_dollar_quoted(const char* word) {
  const char hex[] = "0123456789abcdef";
  put("$'");
  for (const char* p = word; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    char escape[4] = {'\\', 0, 0, 0};
    size_t n = 2;
    switch (c) {
      case '\n': escape[1] = 'n'; break;
      case '\t': escape[1] = 't'; break;
      case '\r': escape[1] = 'r'; break;
      case '\'':
      case '\\': escape[1] = static_cast<char>(c); break;
      default:
        if (prints(c)) {
          put_char(static_cast<char>(c));
          // Continues the loop over the word, not the switch, so the put_bytes below is skipped.
          continue;
        }
        escape[1] = 'x';
        escape[2] = hex[c >> 4];
        escape[3] = hex[c & 15];
        n = 4;
    }
    put_bytes(escape, n);
  }
  put_char('\'');
}

}  // namespace

void put_shell_word(const char* word) {
  // An empty word starts as not plain and comes out as '', since unquoted it would vanish from the
  // command line.
  int plain = word[0] != '\0';
  int printable = 1;
  for (const char* p = word; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    plain = plain && is_plain(c);
    printable = printable && prints(c);
  }
  if (plain) return put(word);
  if (!printable) return put_dollar_quoted(word);
  put_char('\'');
  for (const char* p = word; *p != '\0'; ++p) {
    // Nothing escapes a quote inside single quotes, so they close around it: it's becomes
    // 'it'\''s'.
    if (*p == '\'')
      put("'\\''");
    else
      put_char(*p);
  }
  put_char('\'');
}
