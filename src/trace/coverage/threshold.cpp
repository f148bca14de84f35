// The threshold of --fail-under (threshold.h).
#include "trace/coverage/threshold.h"

int read_threshold(const char* text, report_threshold* t) {
  uint64_t whole = 0;
  uint64_t fraction = 0;
  int digits = 0;
  int decimals = -1;  // none before a point
  const char* p = text;
  for (; *p != '\0' && *p != '%'; ++p) {
    if (*p == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (*p < '0' || *p > '9' || digits >= 9 || decimals >= 6) return -1;
    if (decimals < 0) {
      whole = whole * 10 + static_cast<uint64_t>(*p - '0');
      ++digits;
    } else {
      fraction = fraction * 10 + static_cast<uint64_t>(*p - '0');
      ++decimals;
    }
  }
  if (digits == 0 || decimals == 0 || (*p == '%' && p[1] != '\0')) return -1;
  for (int d = decimals < 0 ? 0 : decimals; d < 6; ++d) fraction *= 10;
  const uint64_t millionths = whole * 1000000 + fraction;
  if (millionths > 100000000) return -1;
  *t = {1, millionths, text};
  return 0;
}

// both / sites >= millionths / 100000000, in whole numbers: every count
// that a coverage in memory can hold keeps both products within 64 bits.
int reaches(const report_threshold& t, uint64_t both, uint64_t sites) {
  if (sites == 0) return t.millionths == 0;
  return both * 100000000 >= t.millionths * sites;
}
