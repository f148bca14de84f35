// Decimal text (decimal.h): written from the last digit back, so that no
// count of the digits is needed first. (It is read back inline, in
// decimal.h.)
#include "base/decimal.h"

const char* decimal_text(unsigned long long n, char (&room)[decimal_room]) {
  char* p = &room[decimal_room - 1];
  *p = '\0';
  do *--p = static_cast<char>('0' + n % 10);
  while ((n /= 10) != 0);
  return p;
}
