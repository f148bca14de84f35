// Decimal text (decimal.h): written from the last digit back, so that no
// count of the digits is needed first, and read from the first digit on.
#include "base/decimal.h"

const char* decimal_text(unsigned long long n, char (&room)[decimal_room]) {
  char* p = &room[decimal_room - 1];
  *p = '\0';
  do *--p = static_cast<char>('0' + n % 10);
  while ((n /= 10) != 0);
  return p;
}

const char* read_decimal(const char* p, const char* end, uint64_t most, uint64_t* value) {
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

int whole_decimal(const char* text, uint64_t most, uint64_t* value) {
  uint64_t n = 0;
  const char* end = read_decimal(text, nullptr, most, &n);
  if (end == nullptr || *end != '\0') return 0;
  *value = n;
  return 1;
}
