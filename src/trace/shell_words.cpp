// Words quoted for the shell (shell_words.h).
#include "trace/shell_words.h"

#include <string.h>

#include "explain/text.h"

namespace {

// Bytes that mean nothing to the shell's reading of a word anywhere in it.
int is_plain(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 1;
  return c != '\0' && strchr("-_./+=:,@%^]!", c) != nullptr;
}

int prints(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// $'...', whose escapes are the explanation's own with the quote '\''.
void put_dollar_quoted(const char* word) {
  put("$'");
  put_quoted_bytes(word, '\'');
  put_char('\'');
}

}  // namespace

void put_shell_word(const char* word) {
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
    if (*p == '\'')
      put("'\\''");
    else
      put_char(*p);
  }
  put_char('\'');
}
