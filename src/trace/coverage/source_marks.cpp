// The sources' marks on a coverage (source_marks.h).
#include "trace/coverage/source_marks.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "trace/coverage/file_search.h"
#include "trace/coverage/line_checksum.h"
#include "trace/coverage/source_lines.h"

namespace {

// The next file of a folded coverage from branches[*b] and lines[*l], in
// the order of both lists (a file may have either alone); null at the end.
const char* next_file(const coverage& c, size_t b, size_t l) {
  if (b == c.branch_count && l == c.line_count) return nullptr;
  const char* file = b < c.branch_count ? c.branches[b].file : c.lines[l].file;
  if (l < c.line_count && strcmp(c.lines[l].file, file) < 0) file = c.lines[l].file;
  return file;
}

// The checksums of the file's lines from lines[*l] on; *l moves past them.
int set_checksums(coverage* c, const char* file, const source_lines& source, size_t* l) {
  for (; *l < c->line_count && strcmp(c->lines[*l].file, file) == 0; ++*l) {
    line_entry& entry = c->lines[*l];
    size_t n = 0;
    const char* text = entry.checksum == nullptr ? source_line(source, entry.line, &n) : nullptr;
    if (text == nullptr) continue;
    char room[line_checksum_room];
    line_checksum(text, n, room);
    entry.checksum = keep_string(c, room, strlen(room));
    if (entry.checksum == nullptr) return -1;
  }
  return 0;
}

// The walk of drop_excluded over the entries of a folded list: the marks
// of the file of the entry at hand, found at its file's first entry.
struct exclusion_walk {
  const source_marks* marks;
  const char* file;
  const marked_file* found;  // null: the file is none of the run's
  int failed;
};

unsigned excluded_at(exclusion_walk* w, const char* file, uint64_t line) {
  if (w->file == nullptr || strcmp(w->file, file) != 0) {
    const source_marks& m = *w->marks;
    const size_t i = first_of_file(m.files, m.count, sizeof(marked_file), offsetof(marked_file, file), file);
    w->file = file;
    w->found = i < m.count && strcmp(m.files[i].file, file) == 0 ? &m.files[i] : nullptr;
    w->failed = w->failed || (w->found != nullptr && w->found->failed);
  }
  return w->found != nullptr ? excluded(w->found->excluded, line) : 0;
}

}  // namespace

int read_source_marks(coverage* run, source_marks* marks) {
  size_t b = 0;
  size_t l = 0;
  for (const char* file = next_file(*run, b, l); file != nullptr; file = next_file(*run, b, l)) {
    while (b < run->branch_count && strcmp(run->branches[b].file, file) == 0) ++b;
    void* items = marks->files;
    if (make_room(&items, marks->count, &marks->capacity, sizeof(marked_file)) != 0) return -1;
    marks->files = static_cast<marked_file*>(items);
    marked_file& m = marks->files[marks->count++];
    source_lines source;
    load_source(&source, file);  // a source that cannot be read excludes nothing
    m = {file, {}, 0};
    m.failed = find_exclusions(source, &m.excluded) != 0;
    const int set = set_checksums(run, file, source, &l);
    release_source(&source);
    if (set != 0) return -1;
  }
  return 0;
}

int drop_excluded(coverage* c, const source_marks& marks) {
  exclusion_walk w = {&marks, nullptr, nullptr, 0};
  size_t kept = 0;
  for (size_t i = 0; i < c->branch_count; ++i)
    if ((excluded_at(&w, c->branches[i].file, c->branches[i].line) & excluded_sites) == 0)
      c->branches[kept++] = c->branches[i];
  c->branch_count = kept;
  kept = 0;
  for (size_t i = 0; i < c->line_count; ++i)
    if ((excluded_at(&w, c->lines[i].file, c->lines[i].line) & excluded_hits) == 0)
      c->lines[kept++] = c->lines[i];
  c->line_count = kept;
  return w.failed ? -1 : 0;
}

void release_source_marks(source_marks* marks) {
  for (size_t i = 0; i < marks->count; ++i) release_exclusions(&marks->files[i].excluded);
  free(marks->files);
  *marks = source_marks{};
}
