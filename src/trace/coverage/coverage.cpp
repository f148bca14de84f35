// The coverage in memory (coverage.h).
#include "trace/coverage/coverage.h"

#include <stdlib.h>
#include <string.h>

// The kept strings: blocks of at least block_bytes, each string whole in
// one, chained from the newest.
struct string_block {
  string_block* older;
  // Bytes taken so far, each string's NUL included; the characters lie right behind this header,
  // and size counts them without it.
  size_t used;
  size_t size;
};

const char mixed_checksum[] = "mixed";

namespace {

const size_t block_bytes = 65536;

// Compared rather than subtracted, since a 64-bit difference need not fit the int that qsort
// expects.
int compare_numbers(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// File, line and block come before branch, so a sorted list holds the branches of one site side by
// side, which share_texts and count_sites rely on.
int compare_branches(const void* left, const void* right) {
  const auto* a = static_cast<const branch_entry*>(left);
  const auto* b = static_cast<const branch_entry*>(right);
  int by_file = strcmp(a->file, b->file);
  if (by_file != 0) return by_file;
  if (a->line != b->line) return compare_numbers(a->line, b->line);
  if (a->block != b->block) return compare_numbers(a->block, b->block);
  return compare_numbers(a->branch, b->branch);
}

// Null gives way to the other checksum. Once two have differed the result stays mixed_checksum,
// whatever is merged in later, so the order of the inputs does not matter.
const char* merged_checksum(const char* a, const char* b) {
  if (a == nullptr) return b;
  if (b == nullptr || strcmp(a, b) == 0) return a;
  return mixed_checksum;
}

// The text of a site, on every branch of it where any had one.
void share_texts(coverage* c) {
  for (size_t i = 0; i < c->branch_count;) {
    size_t end = i;
    const char* text = nullptr;
    // The first pass finds the end of the site's run and its first text, the second writes that
    // text, or null, over the whole run.
    for (; end < c->branch_count && same_site(c->branches[end], c->branches[i]); ++end)
      if (text == nullptr) text = c->branches[end].text;
    for (; i < end; ++i) c->branches[i].text = text;
  }
}

int compare_lines(const void* left, const void* right) {
  const auto* a = static_cast<const line_entry*>(left);
  const auto* b = static_cast<const line_entry*>(right);
  int by_file = strcmp(a->file, b->file);
  return by_file != 0 ? by_file : compare_numbers(a->line, b->line);
}

}  // namespace

// Capacities go 0, 64, 128, 256 and so on. On failure *items and *capacity are unchanged and the
// old block is still the caller's.
int make_room(void** items, size_t count, size_t* capacity, size_t size) {
  if (count < *capacity) return 0;
  size_t wanted = *capacity == 0 ? 64 : *capacity * 2;
  if (wanted > SIZE_MAX / size) return -1;
  void* wider = realloc(*items, wanted * size);
  if (wider == nullptr) return -1;
  *items = wider;
  *capacity = wanted;
  return 0;
}

int same_site(const branch_entry& a, const branch_entry& b) {
  return a.line == b.line && a.block == b.block && strcmp(a.file, b.file) == 0;
}

// The test subtracts from the maximum, so that it cannot wrap itself.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

int add_branch(coverage* c, const branch_entry& b) {
  // make_room takes a void**, which a branch_entry** does not convert to, hence the local pointer.
  // It is stored back only after success; a failed realloc leaves the old list in place.
  void* items = c->branches;
  if (make_room(&items, c->branch_count, &c->branch_capacity, sizeof(branch_entry)) != 0) return -1;
  c->branches = static_cast<branch_entry*>(items);
  c->branches[c->branch_count++] = b;
  return 0;
}

int add_line(coverage* c, const line_entry& l) {
  void* items = c->lines;
  if (make_room(&items, c->line_count, &c->line_capacity, sizeof(line_entry)) != 0) return -1;
  c->lines = static_cast<line_entry*>(items);
  c->lines[c->line_count++] = l;
  return 0;
}

// from must not be c itself, as each append would raise the count that the loop runs to. After a
// failure the entries added so far remain in c.
int append_coverage(coverage* c, const coverage& from) {
  for (size_t i = 0; i < from.branch_count; ++i)
    if (add_branch(c, from.branches[i]) != 0) return -1;
  for (size_t i = 0; i < from.line_count; ++i)
    if (add_line(c, from.lines[i]) != 0) return -1;
  return 0;
}

const char* keep_string(coverage* c, const char* bytes, size_t n) {
  string_block* block = c->strings;
  // A string that does not fit starts a new block, and the rest of the old one stays unused.
  // Blocks are never moved or grown, so pointers handed out earlier hold until release_coverage.
  if (block == nullptr || block->size - block->used < n + 1) {
    size_t size = n + 1 > block_bytes ? n + 1 : block_bytes;
    if (size > SIZE_MAX - sizeof(string_block)) return nullptr;
    block = static_cast<string_block*>(malloc(sizeof(string_block) + size));
    if (block == nullptr) return nullptr;
    *block = {c->strings, 0, size};
    c->strings = block;
  }
  char* copy = reinterpret_cast<char*>(block + 1) + block->used;
  memcpy(copy, bytes, n);
  copy[n] = '\0';
  block->used += n + 1;
  return copy;
}

void fold_coverage(coverage* c) {
  // The guard also keeps the null pointer of an empty list away from qsort.
  if (c->branch_count > 1) qsort(c->branches, c->branch_count, sizeof(branch_entry), compare_branches);
  size_t kept = 0;
  for (size_t i = 0; i < c->branch_count; ++i) {
    branch_entry& b = c->branches[i];
    // Equal entries are neighbours after the sort, so comparing with the last one kept is enough.
    // kept never passes i, so no unread entry is overwritten.
    if (kept > 0 && compare_branches(&c->branches[kept - 1], &b) == 0) {
      branch_entry& into = c->branches[kept - 1];
      into.taken = saturating_add(into.taken, b.taken);
      into.ran = into.ran || b.ran;
      into.old = into.old || b.old;
      // qsort leaves the order of equal entries open, so where their texts differ, either may be
      // the one kept.
      if (into.text == nullptr) into.text = b.text;
    } else {
      c->branches[kept++] = b;
    }
  }
  c->branch_count = kept;
  // This comes before the empty malformed entries are dropped, as one of them may be the only
  // branch that carries the site's text.
  share_texts(c);
  // A malformed count of none is no entry: the file holds none such.
  kept = 0;
  for (size_t i = 0; i < c->branch_count; ++i)
    if (c->branches[i].branch != outcome_malformed || c->branches[i].taken > 0)
      c->branches[kept++] = c->branches[i];
  c->branch_count = kept;
  if (c->line_count > 1) qsort(c->lines, c->line_count, sizeof(line_entry), compare_lines);
  kept = 0;
  for (size_t i = 0; i < c->line_count; ++i) {
    line_entry& l = c->lines[i];
    if (kept > 0 && compare_lines(&c->lines[kept - 1], &l) == 0) {
      line_entry& into = c->lines[kept - 1];
      into.hits = saturating_add(into.hits, l.hits);
      into.checksum = merged_checksum(into.checksum, l.checksum);
    } else {
      c->lines[kept++] = l;
    }
  }
  c->line_count = kept;
}

// The two lists are sorted alike, by file and line: one pass over both.
void settle_line_hits(coverage* c) {
  size_t b = 0;
  for (size_t i = 0; i < c->line_count; ++i) {
    line_entry& l = c->lines[i];
    auto before = [&l](const branch_entry& x) {
      int order = strcmp(x.file, l.file);
      return order < 0 || (order == 0 && x.line < l.line);
    };
    while (b < c->branch_count && before(c->branches[b])) ++b;
    // With 5 hits on a line whose site has 2 true, 1 false and 2 malformed answers, answers
    // becomes 3 and the hits drop to 3. With malformed answers alone they drop to 0.
    uint64_t answers = 0;
    int sites = 0;
    for (size_t k = b;
         k < c->branch_count && c->branches[k].line == l.line && strcmp(c->branches[k].file, l.file) == 0;
         ++k) {
      sites = 1;
      if (c->branches[k].branch != outcome_malformed) answers = saturating_add(answers, c->branches[k].taken);
    }
    // Hits are only ever lowered, and a line without sites is left as it is.
    if (sites && l.hits > answers) l.hits = answers;
  }
}

size_t drop_files(coverage* c, int (*keep)(const char* file, void* context), void* context) {
  size_t dropped = 0;
  size_t kept = 0;
  size_t l = 0;
  size_t kept_lines = 0;
  // Each file once, in the order of the folded lists: its branches, then
  // its lines (a file may have either alone).
  for (size_t b = 0; b < c->branch_count || l < c->line_count;) {
    const char* file = b < c->branch_count ? c->branches[b].file : c->lines[l].file;
    // The smaller of the two next names goes first: with branches next at b.c and lines at a.c,
    // a.c is handled by its lines alone. This way keep is asked once for each file.
    if (l < c->line_count && strcmp(c->lines[l].file, file) < 0) file = c->lines[l].file;
    const int kept_file = keep(file, context);
    dropped += !kept_file;
    for (; b < c->branch_count && strcmp(c->branches[b].file, file) == 0; ++b)
      if (kept_file) c->branches[kept++] = c->branches[b];
    for (; l < c->line_count && strcmp(c->lines[l].file, file) == 0; ++l)
      if (kept_file) c->lines[kept_lines++] = c->lines[l];
  }
  // Only the entries go; the strings of dropped files stay in their blocks until release_coverage.
  c->branch_count = kept;
  c->line_count = kept_lines;
  return dropped;
}

size_t count_sites(const coverage& c, size_t* fresh) {
  size_t sites = 0;
  *fresh = 0;
  for (size_t i = 0; i < c.branch_count;) {
    size_t first = i;
    int old = 0;
    // One old branch makes the whole site old, so a site that merely gained a new outcome is not
    // counted as fresh.
    for (; i < c.branch_count && same_site(c.branches[i], c.branches[first]); ++i)
      old = old || c.branches[i].old;
    ++sites;
    *fresh += !old;
  }
  return sites;
}

void release_coverage(coverage* c) {
  free(c->branches);
  free(c->lines);
  for (string_block* block = c->strings; block != nullptr;) {
    // Read before the block that holds it is freed.
    string_block* older = block->older;
    free(block);
    block = older;
  }
  *c = coverage{};
}
