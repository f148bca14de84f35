// Integer words and their exact comparison. A value points into the word it
// came from; only a byte count is spelled into the value's own buffer.
#include "predicates/integers.h"

#include <limits.h>
#include <string.h>

#include "base/report.h"

static int is_blank(char c) { return c == ' ' || c == '\t'; }
static int is_digit(char c) { return c >= '0' && c <= '9'; }

static void set_zero(integer_value* value) {
  value->negative = 0;
  value->digits = "";
  value->length = 0;
}

int parse_integer(const char* word, integer_value* result) {
  if (result) set_zero(result);
  const char* p = word;
  while (is_blank(*p)) ++p;
  int negative = 0;
  if (*p == '-' || *p == '+') {
    if (!is_digit(p[1])) return 0;  // a sign stands directly before a digit
    negative = *p == '-';
    ++p;
  }
  const char* start = p;
  while (is_digit(*p)) ++p;
  const char* end = p;
  while (is_blank(*p)) ++p;
  if (*p != '\0' || start == end) return 0;
  if (result) {
    while (start < end && *start == '0') ++start;
    result->digits = start;
    result->length = static_cast<size_t>(end - start);
    result->negative = negative && result->length > 0;  // "-0" is zero
  }
  return 1;
}

void length_value(const char* word, integer_value* result) {
  size_t n = strlen(word);
  char* end = result->spelled + sizeof result->spelled;
  char* p = end;
  for (; n > 0; n /= 10) *--p = static_cast<char>('0' + n % 10);
  result->negative = 0;
  result->digits = p;
  result->length = static_cast<size_t>(end - p);
}

// Magnitudes without leading zeros order by their number of digits first.
static int compare_magnitudes(const integer_value* a, const integer_value* b) {
  if (a->length != b->length) return a->length < b->length ? -1 : 1;
  int order = memcmp(a->digits, b->digits, a->length);
  return (order > 0) - (order < 0);
}

int compare_integers(const integer_value* a, const integer_value* b) {
  if (a->negative != b->negative) return a->negative ? -1 : 1;
  int order = compare_magnitudes(a, b);
  return a->negative ? -order : order;
}

int descriptor_number(const integer_value* value) {
  if (value->negative || value->length > 10) return -1;
  long long n = 0;
  for (size_t i = 0; i < value->length; ++i) n = n * 10 + (value->digits[i] - '0');
  return n > INT_MAX ? -1 : static_cast<int>(n);
}

void integer_expected(const char* context) { syntax_error("integer expression expected %s\n", context); }
