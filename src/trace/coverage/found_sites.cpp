// The found sites read into a coverage (found_sites.h). Each file's
// records are checked whole before any of its sites is taken: a file
// whose records stop, or do not read, before its end mark has none.
#include "trace/coverage/found_sites.h"

#include <string.h>

#include "trace/coverage/site_column.h"
#include "trace/coverage/source_lines.h"

namespace {

// The bytes from at up to the next NUL, as a record's text; null when no
// NUL ends them. *at moves past the NUL.
const char* take_text(const char* bytes, size_t n, size_t* at) {
  if (*at >= n) return nullptr;
  const auto* end = static_cast<const char*>(memchr(bytes + *at, '\0', n - *at));
  if (end == nullptr) return nullptr;
  const char* text = bytes + *at;
  *at = static_cast<size_t>(end - bytes) + 1;
  return text;
}

// A line in decimal, all of the text, within 32 bits as the run counts
// lines.
int line_of(const char* text, uint64_t* line) {
  uint64_t n = 0;
  if (*text == '\0') return 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || n > UINT32_MAX / 10) return 0;
    n = n * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (n > UINT32_MAX) return 0;
  *line = n;
  return 1;
}

// One file's records from *at: 1 when they end with its end mark (*first
// and *sites the offset of its first record and how many sites it has;
// *why its error, or null), 0 when they stop before it.
int file_records(const char* bytes, size_t n, size_t* at, size_t* first, size_t* sites, const char** why) {
  *first = *at;
  *sites = 0;
  *why = nullptr;
  for (;;) {
    const char* record = take_text(bytes, n, at);
    if (record == nullptr) return 0;
    uint64_t line = 0;
    if (record[0] == found_end && record[1] == '\0') return 1;
    if (record[0] == found_error) {
      *why = record + 1;
    } else if (record[0] != found_site || !line_of(record + 1, &line) || take_text(bytes, n, at) == nullptr) {
      return 0;
    }
    *sites += record[0] == found_site;
  }
}

// The n_sites sites from offset first, as branches that never ran and
// lines of no hits, placed on the lines of the file.
int place_found(coverage* c, const char* file, const char* bytes, size_t first, size_t n_sites) {
  source_lines source;
  load_source(&source, file);  // without its lines, every site is unplaced
  int result = 0;
  size_t at = first;
  for (size_t i = 0; i < n_sites && result == 0;) {
    const char* record = bytes + at;
    at += strlen(record) + 1;
    if (record[0] != found_site) continue;
    const char* text = bytes + at;
    at += strlen(text) + 1;
    ++i;
    uint64_t line = 0;
    line_of(record + 1, &line);
    size_t length = 0;
    const char* shown = source_line(source, line, &length);
    uint64_t block = site_block(shown, length, text);
    const char* unshown = block_column(block) < 0 ? keep_string(c, text, strlen(text)) : nullptr;
    if ((block_column(block) < 0 && unshown == nullptr) ||
        add_branch(c, {file, line, block, branch_true, 0, 0, 0, unshown}) != 0 ||
        add_branch(c, {file, line, block, branch_false, 0, 0, 0, unshown}) != 0 ||
        add_line(c, {file, line, 0, nullptr}) != 0)
      result = -1;
  }
  release_source(&source);
  return result;
}

}  // namespace

int add_found_sites(coverage* c, const char* bytes, size_t n, const char* const* files, size_t count,
                    found_void on_void, void* context) {
  size_t at = 0;
  size_t k = 0;
  for (; k < count; ++k) {
    size_t first = 0;
    size_t sites = 0;
    const char* why = nullptr;
    if (!file_records(bytes, n, &at, &first, &sites, &why)) break;
    if (why != nullptr) {
      on_void(context, files[k], why);
      continue;
    }
    if (sites == 0) continue;
    const char* file = keep_string(c, files[k], strlen(files[k]));
    if (file == nullptr || place_found(c, file, bytes, first, sites) != 0) return -1;
  }
  for (; k < count; ++k) on_void(context, files[k], nullptr);
  return 0;
}
