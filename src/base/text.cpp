// The text buffer and how a word is shown (text.h).
#include "base/text.h"

#include <string.h>
#include <unistd.h>

#include "base/cold_data.h"
#include "base/decimal.h"
#include "base/output.h"

namespace {

COND_COLD_DATA char buffer[16384];
// Bytes waiting at the front of buffer. It stays within 0 and sizeof buffer, so the subtraction
// that gives the free room cannot wrap.
size_t used = 0;
// Stays set until the next text starts: flush then discards what it is given, so callers may go on
// putting text and look at the result once, in text_finish.
int failed = 0;
int descriptor = STDOUT_FILENO;
int margin = 0;         // levels before each line
int at_line_start = 1;  // the next byte starts a line
int (*guard)(int, size_t) = nullptr;
int (*sink)(const char*, size_t) = nullptr;  // null: the pieces go to the descriptor
size_t word_limit = 0;                       // 0: words whole

// Empties the buffer whether its bytes went out, were refused or are dropped after a failure. The
// reset of used is unconditional because append loops until it finds room.
void flush() {
  if (used > 0 && !failed && sink != nullptr) {
    failed = sink(buffer, used) != 0;
  } else if (used > 0 && !failed) {
    iovec piece = output_piece(buffer, used);
    // The guard is asked first, so a refusal means that nothing of this piece is written. A sink
    // is not subject to the guard.
    if ((guard != nullptr && guard(descriptor, used) != 0) || write_pieces(descriptor, &piece, 1) != 0)
      failed = 1;
  }
  used = 0;
}

// Bytes a word may show without quotes: they print and none is a blank
// or a quote. A table, since every word shown is read through it.
constexpr byte_set plain_table("-_./+=!(),:@%^~[]");

int is_plain(unsigned char c) { return plain_table.has[c]; }

// Whether the first n bytes of a word, as shown, need quotes.
int needs_quotes(const char* word, size_t n) {
  // An empty word would be invisible among others, so it is shown as "".
  if (n == 0) return 1;
  for (size_t i = 0; i < n; ++i)
    if (!is_plain(static_cast<unsigned char>(word[i]))) return 1;
  return 0;
}

// One byte inside the quote: what it is shown as, in out, and its width.
size_t quoted_byte(unsigned char c, char quote, char* out) {
  // out must have room for 4 bytes. The two-byte escapes set only out[1] and share the backslash
  // stored at the end. Byte 0x1b takes the default case: its halves 1 and 11 give \x1b, width 4.
  const char hex[] = "0123456789abcdef";
  switch (c) {
    case '\n': out[1] = 'n'; break;
    case '\t': out[1] = 't'; break;
    case '\r': out[1] = 'r'; break;
    case '\\': out[1] = static_cast<char>(c); break;
    default:
      if (c == static_cast<unsigned char>(quote)) {
        out[1] = quote;
        break;
      }
      if (c >= 0x20 && c < 0x7f) {
        out[0] = static_cast<char>(c);
        return 1;
      }
      out[1] = 'x';
      out[2] = hex[c >> 4];
      out[3] = hex[c & 15];
      out[0] = '\\';
      return 4;
  }
  out[0] = '\\';
  return 2;
}

}  // namespace

void text_start() { text_start_on(STDOUT_FILENO); }

// Bytes of an earlier text that were not flushed are discarded. The guard and the margin are
// cleared, so they must be set after this call; word_limit is left as it is and carries over to
// the next text.
void text_start_on(int text_descriptor) {
  used = 0;
  failed = 0;
  descriptor = text_descriptor;
  margin = 0;
  at_line_start = 1;
  guard = nullptr;
  sink = nullptr;
}

void text_start_into(int (*into)(const char*, size_t)) {
  text_start_on(-1);
  // Set after the start, which clears the sink.
  sink = into;
}

void text_guard(int (*may_write)(int, size_t)) { guard = may_write; }

void text_shorten_words(size_t limit) { word_limit = limit; }

void text_margin(int levels) { margin = levels; }

int text_finish() {
  flush();
  return failed ? -1 : 0;
}

namespace {

void append(const char* bytes, size_t n) {
  while (n > 0) {
    // Flushes only when more bytes are to come, so a buffer filled exactly waits. With 16380 bytes
    // used and 10 to add, 4 are copied, the buffer goes out and the other 6 start the next one.
    if (used == sizeof buffer) flush();
    size_t room = sizeof buffer - used;
    size_t part = n < room ? n : room;
    memcpy(buffer + used, bytes, part);
    used += part;
    bytes += part;
    n -= part;
  }
}

}  // namespace

void put_bytes(const char* bytes, size_t n) {
  if (margin == 0 && n > 0 && n <= sizeof buffer - used) {  // the common piece, straight in
    memcpy(buffer + used, bytes, n);
    used += n;
    at_line_start = bytes[n - 1] == '\n';
    return;
  }
  if (margin == 0) {
    // Kept up without a margin too, so that a margin set later knows whether the text stands at
    // the start of a line.
    if (n > 0) at_line_start = bytes[n - 1] == '\n';
    return append(bytes, n);
  }
  // With a margin of 1, "a\nb" becomes "  a\n  b". The margin is written only once a byte of the
  // line arrives, so a final newline leaves no trailing indent, while an empty line does get one.
  while (n > 0) {  // line by line, each behind the margin
    if (at_line_start) {
      for (int i = 0; i < margin; ++i) append("  ", 2);
      at_line_start = 0;
    }
    const void* newline = memchr(bytes, '\n', n);
    size_t part = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - bytes) + 1 : n;
    append(bytes, part);
    at_line_start = newline != nullptr;
    bytes += part;
    n -= part;
  }
}

void put_char(char c) {
  if (margin == 0 && used < sizeof buffer) {
    buffer[used++] = c;
    at_line_start = c == '\n';
    return;
  }
  put_bytes(&c, 1);
}

void put_unsigned(unsigned long long n) {
  char room[decimal_room];
  put(decimal_text(n, room));
}

void put_count(unsigned long long n, const char* one, const char* many) {
  put_unsigned(n);
  put(plural_word(n, one, many));
}

void put_signed(long long n) {
  if (n < 0) {
    put_char('-');
    // Negated as unsigned, because the lowest long long has no positive counterpart: it comes out
    // as 9223372036854775808.
    put_unsigned(0ULL - static_cast<unsigned long long>(n));
  } else {
    put_unsigned(static_cast<unsigned long long>(n));
  }
}

// A 64-bit number has at most 22 octal digits; width must not exceed the 24 bytes of digits. 8 at
// width 4 gives "0010", and 0 still gives one digit.
void put_octal(unsigned long long n, int width) {
  char digits[24];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + (n & 7));
    n >>= 3;
  } while (n > 0 || digits + sizeof digits - p < width);
  put_bytes(p, static_cast<size_t>(digits + sizeof digits - p));
}

void put_truth(int value) { put(value ? "true" : "false"); }

void put_ordinal(unsigned long n) {
  const char* const spelled[] = {"first", "second",  "third",  "fourth", "fifth",
                                 "sixth", "seventh", "eighth", "ninth",  "tenth"};
  if (n >= 1 && n <= 10) return put(spelled[n - 1]);
  put_unsigned(n);
  const unsigned long last = n % 10, tens = n / 10 % 10;
  // The tens digit goes first: 111 has tens 1 and gives "111th", 121 has tens 2 and gives "121st".
  if (tens == 1 || last == 0 || last > 3)
    put("th");
  else
    put(last == 1 ? "st" : last == 2 ? "nd" : "rd");
}

void put_indent(int level) {
  for (int i = 0; i < level; ++i) put("  ");
}

void put_node_indent(int margin, int depth) {
  const int deepest_indented = 30;
  // The parameter margin hides the file's variable of that name here.
  put_indent(margin + (depth < deepest_indented ? depth : deepest_indented));
  if (depth > deepest_indented) {
    put("(level ");
    put_unsigned(static_cast<unsigned>(depth));
    put(") ");
  }
}

size_t shown_bytes(size_t n) { return word_limit > 0 && n > word_limit ? word_limit : n; }

void put_shortening(size_t n) {
  put("...(");
  put_unsigned(n);
  put(" bytes)");
}

void put_word(const char* word) {
  size_t n = strlen(word);
  size_t shown = shown_bytes(n);
  // Only the shown bytes decide on quotes, so a blank behind the cut adds none. word_width must
  // make the same choice.
  if (!needs_quotes(word, shown)) {
    put_bytes(word, shown);
  } else {
    put_char('"');
    put_quoted_prefix(word, shown, '"');
    put_char('"');
  }
  if (shown < n) put_shortening(n);
}

void put_quoted_prefix(const char* text, size_t n, char quote) {
  char shown[4];
  for (size_t i = 0; i < n; ++i)
    put_bytes(shown, quoted_byte(static_cast<unsigned char>(text[i]), quote, shown));
}

void put_escaped(const char* text) {
  size_t n = strlen(text);
  size_t shown = shown_bytes(n);
  char bytes[4];
  for (size_t i = 0; i < shown; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // These two are written directly, since quoted_byte would put a backslash before them.
    if (c == '"' || c == '\\')
      put_char(static_cast<char>(c));
    else
      put_bytes(bytes, quoted_byte(c, '"', bytes));
  }
  if (shown < n) put_shortening(n);
}

// Mirrors put_word without writing, so a change to one needs the other. A plain word of 100 bytes
// under a limit of 20 takes 20 + 11 + 3 = 34.
size_t word_width(const char* word) {
  size_t n = strlen(word);
  size_t shown = shown_bytes(n);
  size_t width = shown;
  if (needs_quotes(word, shown)) {
    width = 2;
    char bytes[4];
    for (size_t i = 0; i < shown; ++i) width += quoted_byte(static_cast<unsigned char>(word[i]), '"', bytes);
  }
  if (shown < n) {  // "...(" n " bytes)"
    width += 11;
    for (; n > 0; n /= 10) ++width;
  }
  return width;
}

void put_words(char* const* words, int first, int last) {
  for (int i = first; i < last; ++i) {
    if (i > first) put_char(' ');
    put_word(words[i]);
  }
}
