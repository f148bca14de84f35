// Numbers as decimal text without stdio, for the paths under /proc, the
// file names and the messages that the layers above put together, and
// decimal text read back as a number: the trace's handles, descriptors,
// line numbers and frames.
#pragma once

#include <stdint.h>

// Room for the digits of any 64-bit unsigned number and the NUL.
enum { decimal_room = 21 };

// The digits of n, NUL-terminated, at the end of room (decimal_room
// bytes); returns where they start.
const char* decimal_text(unsigned long long n, char (&room)[decimal_room]);

// The decimal number whose digits start at p and run up to end, or up to
// the first byte that is not a digit (end null: up to a byte that is not
// one, as a NUL is not), in *value: returns where its digits end, or null
// when there is no digit at p or the number is larger than most.
// Inline, as a traced call reads COND_TRACE_FD with it.
inline const char* read_decimal(const char* p, const char* end, uint64_t most, uint64_t* value) {
  uint64_t n = 0;
  const char* q = p;
  for (; (end == nullptr || q < end) && *q >= '0' && *q <= '9'; ++q) {
    const auto digit = static_cast<uint64_t>(*q - '0');
    if (digit > most || n > (most - digit) / 10) return nullptr;  // n * 10 + digit > most
    n = n * 10 + digit;
  }
  if (q == p) return nullptr;
  *value = n;
  return q;
}

// 1 and the number in *value when the whole of text is one such number
// (no sign, no space); 0 otherwise.
inline int whole_decimal(const char* text, uint64_t most, uint64_t* value) {
  uint64_t n = 0;
  const char* end = read_decimal(text, nullptr, most, &n);
  if (end == nullptr || *end != '\0') return 0;
  *value = n;
  return 1;
}

// The word for n of something: one when n is 1, many otherwise.
inline const char* plural_word(unsigned long long n, const char* one, const char* many) {
  return n == 1 ? one : many;
}
