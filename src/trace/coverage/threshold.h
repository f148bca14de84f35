// --fail-under=PERCENT of cond-trace --report: the share of sites that
// went both ways that a coverage must reach.
#pragma once

#include <stdint.h>

struct report_threshold {
  int given;
  uint64_t millionths;  // PERCENT in millionths of a percent, at most 100000000
  const char* text;     // PERCENT as it was written
};

// Reads PERCENT: a number from 0 to 100, with at most six decimals and
// an optional "%" behind it. 0, or -1 when it is none.
int read_threshold(const char* text, report_threshold* t);

// Whether `both` of `sites` reaches the threshold; no sites reach only 0.
int reaches(const report_threshold& t, uint64_t both, uint64_t sites);
