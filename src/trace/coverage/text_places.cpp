// Where the tests of eval's and bash -c's texts are written
// (text_places.h). The texts' entries come from the run's shared table,
// which any process of the user could have written: their frames are read
// as text that may say anything, and a chain of texts in texts is followed
// only so deep.
#include "trace/coverage/text_places.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "base/decimal.h"
#include "trace/coverage/file_search.h"
#include "trace/coverage/site_column.h"
#include "trace/coverage/source_lines.h"

namespace {

const int deepest = 16;  // texts in texts followed, at most
const size_t most_callers = 16;

// A place in a file: its line and path (empty: no file that counts).
struct frame {
  uint64_t line;
  const char* path;
  size_t path_length;
};

// A text's place as its entry's frames give it (shared_sites.h).
struct place_frames {
  uint64_t kind;
  uint64_t rest_length;
  frame command;
  frame call;
  frame callers[most_callers];
  size_t caller_count;
};

// A decimal number at *p, consumed; 0 when there is none or it does not
// fit 32 bits.
int number_at(const char** p, const char* end, uint64_t* value) {
  const char* q = read_decimal(*p, end, UINT32_MAX, value);
  if (q == nullptr) return 0;
  *p = q;
  return 1;
}

// The frames of a text's place; lines that do not read are skipped.
place_frames frames_of(const char* text) {
  place_frames f = {};
  for (const char* p = text; *p != '\0';) {
    const char* end = strchr(p, '\n');
    if (end == nullptr) end = p + strlen(p);
    const char kind = *p;
    const char* q = p + 2;
    uint64_t number = 0;
    const int spaced = end - p >= 2 && p[1] == ' ';
    if (spaced && kind == 'T') {
      if (number_at(&q, end, &f.kind) && q < end && *q == ' ') {
        ++q;
        if (number_at(&q, end, &number)) f.rest_length = number;
      }
    } else if (spaced && kind == 'F') {
      f.call = {0, q, static_cast<size_t>(end - q)};
    } else if (spaced && (kind == 'C' || kind == 'S') && number_at(&q, end, &number) && q < end &&
               *q == ' ') {
      const frame fr = {number, q + 1, static_cast<size_t>(end - q - 1)};
      if (kind == 'C')
        f.command = fr;
      else if (f.caller_count < most_callers)
        f.callers[f.caller_count++] = fr;
    }
    p = *end == '\n' ? end + 1 : end;
  }
  return f;
}

int is_file(const frame& f) { return f.path_length > 0 && f.path[0] == '/'; }

// ---- the sources, each read once

struct source_cache {
  struct item {
    const char* file;
    source_lines source;
  };
  item* items;
  size_t count;
  size_t capacity;
};

const source_lines* source_of(source_cache* cache, const char* file) {
  for (size_t i = 0; i < cache->count; ++i)
    if (strcmp(cache->items[i].file, file) == 0) return &cache->items[i].source;
  void* items = cache->items;
  if (make_room(&items, cache->count, &cache->capacity, sizeof(source_cache::item)) != 0) return nullptr;
  cache->items = static_cast<source_cache::item*>(items);
  source_cache::item& it = cache->items[cache->count++];
  it.file = file;
  load_source(&it.source, file);  // a file that cannot be read has no lines
  return &it.source;
}

void release_cache(source_cache* cache) {
  for (size_t i = 0; i < cache->count; ++i) release_source(&cache->items[i].source);
  free(cache->items);
  *cache = source_cache{};
}

// ---- a quoted word on the lines

// Where a text is written as a quoted word's value: the line and column
// (from 0) of its first byte, its offset in the file, and the quote.
struct word_place {
  uint64_t line;
  uint64_t column;
  size_t offset;
  char quote;
};

size_t source_size(const source_lines& s) { return s.count > 0 ? s.starts[s.count] : 0; }

// The line (from 1) of the byte at offset.
uint64_t line_at(const source_lines& s, size_t offset) {
  size_t low = 0;
  size_t high = s.count;
  while (high - low > 1) {
    size_t middle = low + (high - low) / 2;
    if (s.starts[middle] <= offset)
      low = middle;
    else
      high = middle;
  }
  return low + 1;
}

// Whether the single-quoted part at p holds exactly the text.
int single_quoted(const source_lines& s, size_t p, const char* text, size_t n) {
  const size_t size = source_size(s);
  return memchr(text, '\'', n) == nullptr && size - p >= n + 2 && memcmp(s.bytes + p + 1, text, n) == 0 &&
         s.bytes[p + 1 + n] == '\'';
}

// One byte of a double-quoted part's value from offset q on: the byte, and
// how many of the file's it took (a backslash before $, `, " or \ goes);
// 0 at its closing quote, at an expansion, at a line continued behind a
// backslash, and at the end.
size_t double_quoted_byte(const source_lines& s, size_t q, char* c) {
  const size_t size = source_size(s);
  if (q >= size) return 0;
  *c = s.bytes[q];
  if (*c == '"' || *c == '$' || *c == '`') return 0;
  if (*c != '\\' || q + 1 == size || strchr("$`\"\\\n", s.bytes[q + 1]) == nullptr) return 1;
  *c = s.bytes[q + 1];
  return *c == '\n' ? 0 : 2;
}

// Whether the double-quoted part at p holds exactly the text, with no
// expansion in it and no line continued behind a backslash.
int double_quoted(const source_lines& s, size_t p, const char* text, size_t n) {
  size_t q = p + 1;
  for (size_t i = 0; i < n; ++i) {
    char c = 0;
    const size_t taken = double_quoted_byte(s, q, &c);
    if (taken == 0 || c != text[i]) return 0;
    q += taken;
  }
  return q < source_size(s) && s.bytes[q] == '"';
}

// The place of the text as a quoted word nearest to the line (the line of
// the command that the parser found the word in, which bash counts from
// the command's end, so that a word over lines lies above it): 1 and
// *place, or 0 when the file holds it nowhere so near. A word is as near
// as the nearest of its lines.
int find_word(const source_lines& s, uint64_t near, const char* text, word_place* place) {
  const size_t n = strlen(text);
  uint64_t span = 1;
  for (size_t i = 0; i < n; ++i) span += text[i] == '\n';
  const size_t size = source_size(s);
  const uint64_t from = near > span + 2 ? near - span - 2 : 1;
  if (from > s.count) return 0;
  int found = 0;
  uint64_t best = 0;
  uint64_t line = from;
  for (size_t p = s.starts[from - 1]; p < size; ++p) {
    while (line < s.count && s.starts[line] <= p) ++line;
    if (found && line > near + best) break;
    const char c = s.bytes[p];
    if ((c != '\'' || !single_quoted(s, p, text, n)) && (c != '"' || !double_quoted(s, p, text, n))) continue;
    const uint64_t first = line_at(s, p + 1);
    const uint64_t last = first + span - 1;
    const uint64_t distance = near < first ? first - near : near > last ? near - last : 0;
    if (!found || distance < best) {
      *place = {first, p + 1 - s.starts[first - 1], p + 1, c};
      best = distance;
    }
    found = 1;
  }
  return found;
}

// The file's place of the text's line k (from 1) at column c of that
// line, for a text written at the word: 1 and *line, *column; 0 where the
// word does not reach it.
int file_place(const source_lines& s, const word_place& word, uint64_t k, size_t c, uint64_t* line,
               uint64_t* column) {
  if (word.quote == '\'') {
    *line = word.line + k - 1;
    *column = (k == 1 ? word.column : 0) + c;
    return 1;
  }
  uint64_t at_line = 1;
  size_t at_column = 0;
  for (size_t q = word.offset;;) {
    if (at_line == k && at_column == c) {
      *line = line_at(s, q);
      *column = q - s.starts[*line - 1];
      return 1;
    }
    char b = 0;
    const size_t taken = double_quoted_byte(s, q, &b);
    if (taken == 0) return 0;
    q += taken;
    if (b == '\n') {
      ++at_line;
      at_column = 0;
    } else {
      ++at_column;
    }
  }
}

// ---- the words of files

int compare_words(const void* left, const void* right) {
  const auto* a = static_cast<const quoted_word*>(left);
  const auto* b = static_cast<const quoted_word*>(right);
  int order = strcmp(a->file, b->file);
  if (order == 0 && a->line != b->line) order = a->line < b->line ? -1 : 1;
  if (order == 0) order = strcmp(a->value, b->value);
  return order;
}

// Line k (from 1) of the text and its length; null past its end.
const char* text_line(const char* text, uint64_t k, size_t* length) {
  const char* p = text;
  for (uint64_t i = 1; i < k; ++i) {
    p = strchr(p, '\n');
    if (p == nullptr) return nullptr;
    ++p;
  }
  const char* end = strchr(p, '\n');
  *length = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
  return p;
}

// The column of the test's text on line k of the value, or -1 where that
// line does not show it.
long column_in(const char* value, uint64_t k, const char* test) {
  size_t length = 0;
  const char* line = text_line(value, k, &length);
  return line != nullptr ? block_column(site_block(line, length, test)) : -1;
}

// Whether the value ends with the unread part of the text, of which its
// first bytes are known.
int ends_with(const char* value, const char* rest, uint64_t rest_length) {
  const size_t n = strlen(value);
  if (rest_length > n) return 0;
  const size_t known = strlen(rest);
  return memcmp(value + n - rest_length, rest, known < rest_length ? known : rest_length) == 0;
}

// ---- the texts

struct text_state {
  int parsed;
  place_frames frames;
  // The frames' paths, kept by the coverage, or null: the command's, the
  // call's and the callers'.
  const char* command_path;
  const char* call_path;
  const char* caller_paths[most_callers];
  const quoted_word* word;  // the word its last site was found in
  int commanded;            // 0: not yet, 1: its command's place known, 2: none
  const char* command_file;
  uint64_t command_line;
  int counted;  // a site of the run stands under it
  int found;    // a site of it was found in a word
};

int compare_texts(const void* left, const void* right) {
  const auto* a = static_cast<const run_text*>(left);
  const auto* b = static_cast<const run_text*>(right);
  return a->at < b->at ? -1 : a->at > b->at ? 1 : 0;
}

// Where a site goes in a file.
struct file_site {
  const char* file;
  uint64_t line;
  uint64_t block;
};

}  // namespace

struct text_placing {
  run_sites* r;
  coverage* c;
  run_text* texts;  // the run's, sorted by their entries
  text_state* states;
  quoted_word* words;  // sorted by file and line
  size_t word_count;
  source_cache sources;
  size_t* bodies;      // the word (of words) of each request of text_bodies
  size_t* body_texts;  // and the text it was found for
  size_t body_count;
};

namespace {

// The index of the text whose entry is at, or -1.
long text_index(const text_placing& p, uint32_t at) {
  size_t low = 0;
  size_t high = p.r->text_count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (p.texts[middle].at < at)
      low = middle + 1;
    else
      high = middle;
  }
  return low < p.r->text_count && p.texts[low].at == at ? static_cast<long>(low) : -1;
}

const char* kept_path(text_placing* p, const frame& f) {
  return is_file(f) ? keep_string(p->c, f.path, f.path_length) : nullptr;
}

text_state& state_of(text_placing* p, size_t i) {
  text_state& st = p->states[i];
  if (st.parsed) return st;
  st.parsed = 1;
  st.frames = frames_of(p->texts[i].frames);
  st.command_path = kept_path(p, st.frames.command);
  st.call_path = kept_path(p, st.frames.call);
  for (size_t k = 0; k < st.frames.caller_count; ++k) st.caller_paths[k] = kept_path(p, st.frames.callers[k]);
  return st;
}

// The words of the file: [*first, end).
const quoted_word* words_of(const text_placing& p, const char* file, const quoted_word** end) {
  const size_t low =
      first_of_file(p.words, p.word_count, sizeof(quoted_word), offsetof(quoted_word, file), file);
  size_t last = low;
  while (last < p.word_count && strcmp(p.words[last].file, file) == 0) ++last;
  *end = p.words + last;
  return p.words + low;
}

// Whether the word can hold the site: its line k shows the test, and it
// ends with the text's unread part.
int holds(const quoted_word& w, uint64_t k, const char* test, const run_text& t, const place_frames& f) {
  return column_in(w.value, k, test) >= 0 && ends_with(w.value, t.text, f.rest_length);
}

// The place of the site in a word of the frames' files: the word that its
// place was found in before, else the one nearest to its frame's line in
// any of them (the earlier frame's where two are as near).
int place_in_word(text_placing* p, size_t i, const run_site& site, file_site* placed) {
  text_state& st = state_of(p, i);
  const run_text& t = p->texts[i];
  if (site.line < t.line) return 0;
  const uint64_t k = site.line - t.line + 1;
  const quoted_word* best =
      st.word != nullptr && holds(*st.word, k, site.text, t, st.frames) ? st.word : nullptr;
  frame candidates[most_callers + 1];
  const char* files[most_callers + 1];
  size_t n = 0;
  candidates[n] = st.frames.command;
  files[n++] = st.command_path;
  for (size_t c = 0; c < st.frames.caller_count; ++c) {
    candidates[n] = st.frames.callers[c];
    files[n++] = st.caller_paths[c];
  }
  uint64_t distance = 0;
  const int remembered = best != nullptr;
  for (size_t c = 0; c < n && !remembered; ++c) {
    if (files[c] == nullptr) continue;
    const quoted_word* end = nullptr;
    for (const quoted_word* w = words_of(*p, files[c], &end); w < end; ++w) {
      if (!holds(*w, k, site.text, t, st.frames)) continue;
      const uint64_t d =
          w->line > candidates[c].line ? w->line - candidates[c].line : candidates[c].line - w->line;
      if (best == nullptr || d < distance) {
        best = w;
        distance = d;
      }
    }
  }
  if (best == nullptr) return 0;
  const source_lines* source = source_of(&p->sources, best->file);
  word_place word;
  uint64_t line = 0;
  uint64_t column = 0;
  if (source == nullptr || !find_word(*source, best->line, best->value, &word) ||
      !file_place(*source, word, k, static_cast<size_t>(column_in(best->value, k, site.text)), &line,
                  &column) ||
      column >= unplaced_block)
    return 0;
  st.word = best;
  *placed = {best->file, line, column};
  return 1;
}

// The site as a file's test: where the call's file shows it on its line.
int place_in_file(text_placing* p, size_t i, const run_site& site, file_site* placed) {
  const text_state& st = state_of(p, i);
  const char* file = st.call_path;
  const source_lines* source = file != nullptr ? source_of(&p->sources, file) : nullptr;
  size_t length = 0;
  const char* shown = source != nullptr ? source_line(*source, site.line, &length) : nullptr;
  const uint64_t block = site_block(shown, length, site.text);
  if (block_column(block) < 0) return 0;
  *placed = {file, site.line, block};
  return 1;
}

// The place of the command that ran the text: in its file, or that of the
// text it stands in (and so on).
void command_place(text_placing* p, size_t i, int depth) {
  text_state& st = state_of(p, i);
  if (st.commanded != 0) return;
  st.commanded = 2;
  if (st.command_path != nullptr) {
    st.command_file = st.command_path;
    st.command_line = st.frames.command.line;
    st.commanded = 1;
    return;
  }
  const long outer = text_index(*p, p->texts[i].container);
  if (outer < 0 || depth >= deepest || static_cast<size_t>(outer) == i) return;
  command_place(p, static_cast<size_t>(outer), depth + 1);
  const text_state& o = p->states[outer];
  if (o.commanded != 1) return;
  st.command_file = o.command_file;
  st.command_line = o.command_line;
  st.commanded = 1;
}

// Whether a test that both places fit is one of a function that the text
// called, rather than one of the text: where it stands in another file
// than the command, or its frame was called from a line of the text's
// (its first caller in the command's file, at a line from the one bash
// numbers the text's first by, within the word's lines).
int in_a_function(const text_state& st, const run_text& t, const quoted_word& word) {
  if (st.call_path == nullptr || st.command_path == nullptr || strcmp(st.call_path, st.command_path) != 0)
    return 1;
  if (st.frames.caller_count == 0 || st.caller_paths[0] == nullptr ||
      strcmp(st.caller_paths[0], st.command_path) != 0)
    return 0;
  uint64_t span = 1;
  for (const char* v = word.value; *v != '\0'; ++v) span += *v == '\n';
  const uint64_t called_at = st.frames.callers[0].line;
  return called_at >= t.line && called_at < t.line + span;
}

void place_site(text_placing* p, run_site* site) {
  const long i = text_index(*p, site->origin);
  if (i < 0) return;
  file_site in_word = {};
  file_site in_file = {};
  const int worded = place_in_word(p, static_cast<size_t>(i), *site, &in_word);
  // A test that never ran is one of a text's found where it is written.
  const int filed = site->ran && place_in_file(p, static_cast<size_t>(i), *site, &in_file);
  const int on_one_line =
      worded && filed && in_file.line == in_word.line && strcmp(in_file.file, in_word.file) == 0;
  file_site placed = {};
  if (worded && (!filed || on_one_line || !in_a_function(p->states[i], p->texts[i], *p->states[i].word))) {
    placed = in_word;
    p->states[i].found = 1;
  } else if (filed) {
    placed = in_file;
  } else if (site->ran) {
    command_place(p, static_cast<size_t>(i), 0);
    const text_state& st = p->states[i];
    if (st.commanded != 1) return;
    const source_lines* source = source_of(&p->sources, st.command_file);
    size_t length = 0;
    const char* shown = source != nullptr ? source_line(*source, st.command_line, &length) : nullptr;
    placed = {st.command_file, st.command_line, site_block(shown, length, site->text)};
  } else {
    return;
  }
  site->file = placed.file;
  site->line = placed.line;
  site->block = placed.block;
  site->placed = 1;
  site->origin = 0;
}

}  // namespace

void release_finder_requests(finder_requests* r) {
  free(r->list);
  *r = finder_requests{};
}

int add_frame_files(const run_sites& r, script_list* list) {
  for (size_t i = 0; i < r.text_count; ++i) {
    const place_frames f = frames_of(r.texts[i].frames);
    frame all[most_callers + 2] = {f.command, f.call};
    size_t n = 2;
    for (size_t k = 0; k < f.caller_count; ++k) all[n++] = f.callers[k];
    for (size_t k = 0; k < n; ++k) {
      if (!is_file(all[k])) continue;
      if (add_script(list, all[k].path, all[k].path_length) != 0) return -1;
    }
  }
  return 0;
}

text_placing* begin_text_placing(run_sites* r, coverage* c, const quoted_words& words) {
  auto* p = static_cast<text_placing*>(calloc(1, sizeof(text_placing)));
  if (p == nullptr) return nullptr;
  p->r = r;
  p->c = c;
  const size_t texts = r->text_count > 0 ? r->text_count : 1;
  p->texts = static_cast<run_text*>(malloc(texts * sizeof(run_text)));
  p->states = static_cast<text_state*>(calloc(texts, sizeof(text_state)));
  p->words = static_cast<quoted_word*>(malloc((words.count > 0 ? words.count : 1) * sizeof(quoted_word)));
  if (p->texts == nullptr || p->states == nullptr || p->words == nullptr) {
    end_text_placing(p);
    return nullptr;
  }
  if (r->text_count > 0) memcpy(p->texts, r->texts, r->text_count * sizeof(run_text));
  if (r->text_count > 1) qsort(p->texts, r->text_count, sizeof(run_text), compare_texts);
  if (words.count > 0) memcpy(p->words, words.words, words.count * sizeof(quoted_word));
  p->word_count = words.count;
  if (p->word_count > 1) qsort(p->words, p->word_count, sizeof(quoted_word), compare_words);
  return p;
}

int text_bodies(text_placing* p, finder_requests* bodies) {
  const size_t room = p->r->text_count > 0 ? p->r->text_count : 1;
  free(p->bodies);
  free(p->body_texts);
  p->bodies = static_cast<size_t*>(malloc(room * sizeof(size_t)));
  p->body_texts = static_cast<size_t*>(malloc(room * sizeof(size_t)));
  p->body_count = 0;
  if (p->bodies == nullptr || p->body_texts == nullptr) return -1;
  // The words that the run's sites are found in: each once.
  for (size_t k = 0; k < p->r->count; ++k) {
    const run_site& site = p->r->sites[k];
    const long i = site.origin != 0 ? text_index(*p, site.origin) : -1;
    if (i < 0) continue;
    file_site unused = {};
    if (!place_in_word(p, static_cast<size_t>(i), site, &unused)) continue;
    const quoted_word* word = p->states[i].word;
    const auto index = static_cast<size_t>(word - p->words);
    int seen = 0;
    for (size_t b = 0; b < p->body_count && !seen; ++b) seen = p->bodies[b] == index;
    if (seen) continue;
    void* items = bodies->list;
    if (make_room(&items, bodies->count, &bodies->capacity, sizeof(finder_request)) != 0) return -1;
    bodies->list = static_cast<finder_request*>(items);
    bodies->list[bodies->count++] = {ask_text, word->file, 1, word->value};
    p->bodies[p->body_count] = index;
    p->body_texts[p->body_count++] = static_cast<size_t>(i);
  }
  return 0;
}

int add_body_sites(text_placing* p, const text_sites& sites) {
  for (size_t i = 0; i < sites.count; ++i) {
    const text_site& s = sites.sites[i];
    if (s.request >= p->body_count || s.line < 1) continue;
    const run_text& t = p->texts[p->body_texts[s.request]];
    if (add_run_site(p->r, {nullptr, t.line + s.line - 1, s.text, {}, t.at, 0, 0, 0}) != 0) return -1;
  }
  return 0;
}

int place_text_sites(text_placing* p) {
  for (size_t i = 0; i < p->r->count; ++i) {
    run_site* site = &p->r->sites[i];
    if (site->origin != 0) place_site(p, site);
  }
  return 0;
}

void end_text_placing(text_placing* p) {
  if (p == nullptr) return;
  release_cache(&p->sources);
  free(p->texts);
  free(p->states);
  free(p->words);
  free(p->bodies);
  free(p->body_texts);
  free(p);
}
