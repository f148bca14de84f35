// Words quoted for the shell (shell_words.h).
#include "trace/shared/shell_words.h"

#include <string.h>

#include "base/text.h"

namespace {

// Bytes that mean nothing to the shell's reading of a word anywhere in it,
// as a table: every word of every record is read through it.
constexpr byte_set plain_table("-_./+=:,@%^]!");

int is_plain(unsigned char c) { return plain_table.has[c]; }

int prints(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// The first n bytes of a word, quoted as the shell reads them.
void put_quoted(const char* word, size_t n) {
  int plain = n > 0;
  int printable = 1;
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(word[i]);
    plain = plain && is_plain(c);
    printable = printable && prints(c);
  }
  if (plain) return put_bytes(word, n);
  if (!printable) {  // $'...', whose escapes are the explanation's own with the quote '\''
    put("$'");
    put_quoted_prefix(word, n, '\'');
    put_char('\'');
    return;
  }
  put_char('\'');
  for (size_t i = 0; i < n; ++i) {
    if (word[i] == '\'')
      put("'\\''");
    else
      put_char(word[i]);
  }
  put_char('\'');
}

}  // namespace

void put_shell_word(const char* word) {
  size_t n = strlen(word);
  size_t shown = shown_bytes(n);
  put_quoted(word, shown);
  if (shown < n) put_shortening(n);
}

void put_whole_shell_word(const char* word) { put_quoted(word, strlen(word)); }
