// The found sites read into a coverage (found_sites.h). Each request's
// records are checked whole before any of its sites is taken: a request
// whose records stop, or do not read, before its end mark has none.
#include "trace/coverage/found_sites.h"

#include <stdlib.h>
#include <string.h>

#include "base/decimal.h"
#include "trace/coverage/site_column.h"
#include "trace/coverage/source_lines.h"

namespace {

// A line in decimal, all of the text, within 32 bits as the run counts
// lines.
int line_of(const char* text, uint64_t* line) { return whole_decimal(text, UINT32_MAX, line); }

// One request's records from *at: 1 when they end with its end mark
// (*first the offset of its first record, *records how many sites and
// words it has; *why its error, or null), 0 when they stop before it.
int request_records(const char* bytes, size_t n, size_t* at, size_t* first, size_t* records,
                    const char** why) {
  *first = *at;
  *records = 0;
  *why = nullptr;
  for (;;) {
    const char* record = take_field(bytes, n, at);
    if (record == nullptr) return 0;
    uint64_t line = 0;
    if (record[0] == found_end && record[1] == '\0') return 1;
    if (record[0] == found_error) {
      *why = record + 1;
    } else if ((record[0] != found_site && record[0] != found_word) || !line_of(record + 1, &line) ||
               take_field(bytes, n, at) == nullptr) {
      return 0;
    }
    *records += record[0] != found_error;
  }
}

int add_word(quoted_words* w, const quoted_word& word) {
  void* items = w->words;
  if (make_room(&items, w->count, &w->capacity, sizeof(quoted_word)) != 0) return -1;
  w->words = static_cast<quoted_word*>(items);
  w->words[w->count++] = word;
  return 0;
}

// A site of a file at its line, as a site that never ran, where the file's
// line shows it.
int add_site(coverage* c, const char* file, const source_lines& source, uint64_t line, const char* text) {
  size_t length = 0;
  const char* shown = source_line(source, line, &length);
  uint64_t block = site_block(shown, length, text);
  const int column = block_column(block) >= 0;
  const char* unshown = column ? nullptr : keep_string(c, text, strlen(text));
  if (!column && unshown == nullptr) return -1;
  if (add_branch(c, {file, line, block, outcome_true, 0, 0, 0, unshown}) != 0 ||
      add_branch(c, {file, line, block, outcome_false, 0, 0, 0, unshown}) != 0 ||
      add_line(c, {file, line, 0, nullptr}) != 0)
    return -1;
  return 0;
}

int add_text_site(text_sites* t, const text_site& site) {
  void* items = t->sites;
  if (make_room(&items, t->count, &t->capacity, sizeof(text_site)) != 0) return -1;
  t->sites = static_cast<text_site*>(items);
  t->sites[t->count++] = site;
  return 0;
}

// The records from offset first: a file's sites placed on its lines and
// its words, or a text's sites.
int place_found(coverage* c, const finder_request* requests, size_t k, const char* bytes, size_t first,
                size_t records, quoted_words* words, text_sites* texts) {
  const finder_request& r = requests[k];
  const int of_text = r.kind == ask_text;
  const char* file = of_text ? r.file : keep_string(c, r.file, strlen(r.file));
  if (file == nullptr) return -1;
  source_lines source = {};
  if (!of_text) load_source(&source, file);  // without its lines, every site is unplaced
  int result = 0;
  size_t at = first;
  for (size_t i = 0; i < records && result == 0;) {
    const char* record = bytes + at;
    at += strlen(record) + 1;
    if (record[0] != found_site && record[0] != found_word) continue;
    const char* text = bytes + at;
    at += strlen(text) + 1;
    ++i;
    uint64_t line = 0;
    line_of(record + 1, &line);
    if (record[0] == found_site && of_text) {
      const char* kept = texts != nullptr ? keep_string(c, text, strlen(text)) : "";
      result = kept == nullptr ? -1 : texts != nullptr ? add_text_site(texts, {k, line, kept}) : 0;
    } else if (record[0] == found_site) {
      result = add_site(c, file, source, line, text);
    } else if (words != nullptr && r.kind == ask_words) {
      const char* value = keep_string(c, text, strlen(text));
      result = value != nullptr ? add_word(words, {file, line, value}) : -1;
    }
  }
  release_source(&source);
  return result;
}

// The bytes of a request: its kind, then its fields, each ended by a NUL.
size_t request_bytes(const finder_request& r, char* out) {
  char room[decimal_room];
  const char* line = r.kind == ask_text ? decimal_text(r.line, room) : "";
  const char* fields[] = {line, r.file, r.kind == ask_text ? r.text : ""};
  size_t n = 0;
  if (out != nullptr) out[n] = r.kind;
  ++n;
  for (int k = r.kind == ask_text ? 0 : 1; k < (r.kind == ask_text ? 3 : 2); ++k) {
    const size_t length = strlen(fields[k]) + 1;
    if (out != nullptr) memcpy(out + n, fields[k], length);
    n += length;
  }
  return n;
}

}  // namespace

void release_quoted_words(quoted_words* w) {
  free(w->words);
  *w = quoted_words{};
}

void release_text_sites(text_sites* t) {
  free(t->sites);
  *t = text_sites{};
}

char* finder_input(const finder_request* requests, size_t count, size_t* n) {
  size_t total = 1;
  for (size_t i = 0; i < count; ++i) total += request_bytes(requests[i], nullptr);
  auto* bytes = static_cast<char*>(malloc(total));
  if (bytes == nullptr) return nullptr;
  *n = 0;
  for (size_t i = 0; i < count; ++i) *n += request_bytes(requests[i], bytes + *n);
  return bytes;
}

int add_found_sites(coverage* c, const char* bytes, size_t n, const finder_request* requests, size_t count,
                    found_void on_void, void* context, quoted_words* words, text_sites* texts) {
  size_t at = 0;
  size_t k = 0;
  for (; k < count; ++k) {
    size_t first = 0;
    size_t records = 0;
    const char* why = nullptr;
    if (!request_records(bytes, n, &at, &first, &records, &why)) break;
    if (why != nullptr) {
      on_void(context, requests[k], why);
      continue;
    }
    if (records > 0 && place_found(c, requests, k, bytes, first, records, words, texts) != 0) return -1;
  }
  for (; k < count; ++k) on_void(context, requests[k], nullptr);
  return 0;
}
