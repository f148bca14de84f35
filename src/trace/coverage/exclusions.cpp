// lcov's exclusion markers (exclusions.h).
#include "trace/coverage/exclusions.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The bound at + m <= n keeps memcmp inside the line, and a line shorter than the marker gives 0.
int holds(const char* line, size_t n, const char* marker) {
  const size_t m = strlen(marker);
  for (size_t at = 0; at + m <= n; ++at)
    if (line[at] == 'L' && memcmp(line + at, marker, m) == 0) return 1;
  return 0;
}

}  // namespace

int find_exclusions(const source_lines& source, exclusions* e) {
  *e = exclusions{};
  int whole = 0;     // inside LCOV_EXCL_START ... LCOV_EXCL_STOP
  int branches = 0;  // inside LCOV_EXCL_BR_START ... LCOV_EXCL_BR_STOP
  for (uint64_t n = 1; n <= source.count; ++n) {
    size_t length = 0;
    const char* line = source_line(source, n, &length);
    unsigned bits = 0;
    if (memchr(line, 'L', length) != nullptr) {
      if (holds(line, length, "LCOV_EXCL_STOP")) whole = 0;  // the stop's line is not excluded
      if (holds(line, length, "LCOV_EXCL_BR_STOP")) branches = 0;
      if (holds(line, length, "LCOV_EXCL_START")) whole = 1;
      if (holds(line, length, "LCOV_EXCL_BR_START")) branches = 1;
      if (holds(line, length, "LCOV_EXCL_LINE")) bits |= excluded_sites | excluded_hits;
      if (holds(line, length, "LCOV_EXCL_BR_LINE")) bits |= excluded_sites;
    }
    if (whole) bits |= excluded_sites | excluded_hits;
    if (branches) bits |= excluded_sites;
    if (bits == 0) continue;
    if (e->marks == nullptr) {
      // Made at the first excluded line; the zeroed bytes cover the lines passed before it, and
      // the extra one lets line numbers from 1 be the index.
      e->marks = static_cast<unsigned char*>(calloc(source.count + 1, 1));
      if (e->marks == nullptr) return -1;
      e->count = source.count;
    }
    e->marks[n] = static_cast<unsigned char>(bits);
  }
  return 0;
}

// Lines past the source's end, which old counts may name, have no bits.
unsigned excluded(const exclusions& e, uint64_t n) {
  return e.marks != nullptr && n <= e.count ? e.marks[n] : 0;
}

void release_exclusions(exclusions* e) {
  free(e->marks);
  *e = exclusions{};
}
