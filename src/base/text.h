// A text written piece by piece into one buffer that goes out with writev
// (output.h) whenever it fills and at the end, so that a text of any
// length (an explanation, a trace record, a coverage file or report) needs
// no memory of its own. Words are shown as
// they are when every byte prints and none could be taken for a separator;
// otherwise in double quotes, with each byte that does not print (control
// bytes, DEL and every byte above 127) as \n, \t, \r or \xHH, and '"' and
// '\' behind a backslash.
#pragma once

#include <stddef.h>

// Starts a new text on descriptor 1.
void text_start();
// Starts a new text on the descriptor.
void text_start_on(int descriptor);
// Starts a new text whose pieces go to the sink instead, each as the buffer
// fills and the last at text_finish: 0 takes them; otherwise the text fails
// there, and the rest is dropped.
void text_start_into(int (*into)(const char* bytes, size_t n));
// For the text just started: asked before each write of n bytes to the
// descriptor, and 0 lets it go; otherwise the text fails there, and that
// write and the rest are dropped (a trace record that would not fit).
void text_guard(int (*may_write)(int descriptor, size_t n));
// Words longer than limit bytes are shown by their first limit bytes and
// their length ("...(100000 bytes)"); 0, as at the start, shows them whole.
void text_shorten_words(size_t limit);
// Every line that starts from now on is indented by the levels (as by
// put_indent) before its own text; 0 ends that.
void text_margin(int levels);

// 0 when every byte has been written, -1 when a write failed (the rest of
// the text is then dropped).
int text_finish();

void put_bytes(const char* bytes, size_t n);
// A NUL-terminated text; a literal's length is known where it is written.
inline void put(const char* text) { put_bytes(text, __builtin_strlen(text)); }
void put_char(char c);
void put_unsigned(unsigned long long n);
// n and then one when n is 1, many otherwise: put_count(n, " site", " sites").
void put_count(unsigned long long n, const char* one, const char* many);
void put_signed(long long n);
// n in octal, at least `width` digits.
void put_octal(unsigned long long n, int width);
// "true" or "false".
void put_truth(int value);
// The place n (from 1) as a word: "first" to "tenth", then "11th",
// "21st", "22nd", "23rd", ...
void put_ordinal(unsigned long n);
// The start of a line at the level: 2 spaces for each.
void put_indent(int level);
// The start of a node's line in a section whose top node is at the level
// margin + 1: depth counts from 1 at the top, and depths beyond 30 are
// named ("(level 31) ") instead of indented, so that deep nesting costs
// the same on every line and a node has one number in every section.
void put_node_indent(int margin, int depth);

// Text with each byte that does not print escaped as in a word, but
// without quotes.
void put_escaped(const char* text);

// The first n bytes of text as they stand inside the quote: each that
// does not print as in a word, and the quote and '\' behind a backslash.
void put_quoted_prefix(const char* text, size_t n, char quote);

// How many of a word's n bytes are shown (text_shorten_words), and what
// follows the shown ones of a word shortened so: "...(n bytes)".
size_t shown_bytes(size_t n);
void put_shortening(size_t n);

// A word as shown, and the width it takes there.
void put_word(const char* word);
size_t word_width(const char* word);

// The words of a vector from first up to (not including) last, each shown
// as put_word does, separated by single spaces.
void put_words(char* const* words, int first, int last);

// A set of bytes made when compiled: the letters, the digits and those of
// extra. The words shown here and the words quoted for the shell are read
// through one each, byte by byte.
struct byte_set {
  bool has[256];
  constexpr explicit byte_set(const char* extra) : has() {
    for (int c = 0; c < 256; ++c)
      has[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (const char* p = extra; *p != '\0'; ++p) has[static_cast<unsigned char>(*p)] = true;
  }
};
