// A test's place on its line (site_column.h).
#include "trace/coverage/site_column.h"

#include <string.h>

#include "base/fnv.h"

namespace {

int is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether the text matches the line from column `from` on.
int matches_at(const char* line, size_t length, size_t from, const char* text) {
  size_t i = from;
  for (const char* t = text; *t != '\0'; ++t) {
    if (*t == ' ') {
      while (i < length && is_blank(line[i])) ++i;
      continue;
    }
    if (i == length) return *t == '\n';                // continued inside quotes on the next line
    if (line[i] == '\\' && i + 1 == length) return 1;  // continued behind a backslash
    if (line[i] != *t) return 0;
    ++i;
  }
  return 1;
}

int starts_word(const char* line, size_t at) {
  return at == 0 || strchr(" \t;&|(){}!`", line[at - 1]) != nullptr;
}

uint64_t unplaced(const char* text) { return unplaced_block + fnv_bytes(fnv_start, text, strlen(text)); }

}  // namespace

uint64_t site_block(const char* line, size_t length, const char* text) {
  if (line == nullptr || *text == '\0' || *text == ' ') return unplaced(text);
  long first = -1;
  for (size_t at = 0; at < length && at < unplaced_block; ++at) {
    if (line[at] != *text || !matches_at(line, length, at, text)) continue;
    if (starts_word(line, at)) return at;
    if (first < 0) first = static_cast<long>(at);
  }
  return first >= 0 ? static_cast<uint64_t>(first) : unplaced(text);
}

long block_column(uint64_t block) { return block < unplaced_block ? static_cast<long>(block) : -1; }
