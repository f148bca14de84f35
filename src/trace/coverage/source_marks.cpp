// The sources' marks on a coverage (source_marks.h).
#include "trace/coverage/source_marks.h"

#include <stddef.h>
#include <string.h>

#include "trace/coverage/exclusions.h"
#include "trace/coverage/file_search.h"
#include "trace/coverage/line_checksum.h"
#include "trace/coverage/source_lines.h"

namespace {

// The marks of one file, loaded when the walk reaches it.
struct file_marks {
  const char* file;
  source_lines source;
  exclusions excluded;
  int failed;  // no memory for its exclusions
};

void load_marks(file_marks* m, const char* file) {
  m->file = file;
  load_source(&m->source, file);  // a source that cannot be read excludes nothing
  m->failed = find_exclusions(m->source, &m->excluded) != 0;
}

void release_marks(file_marks* m) {
  release_source(&m->source);
  release_exclusions(&m->excluded);
  m->file = nullptr;
}

// The walk of drop_excluded over the entries of a folded list: the marks
// of the file of the entry at hand, loaded at its file's first entry when
// it is one of those wanted.
struct exclusion_walk {
  int (*wanted)(const char* file, void* context);
  void* context;
  file_marks marks;
  int chosen;
  int failed;
};

unsigned excluded_at(exclusion_walk* w, const char* file, uint64_t line) {
  if (w->marks.file == nullptr || strcmp(w->marks.file, file) != 0) {
    release_marks(&w->marks);
    w->chosen = w->wanted(file, w->context);
    if (w->chosen) load_marks(&w->marks, file);
    w->marks.file = file;
    w->failed = w->failed || (w->chosen && w->marks.failed);
  }
  return w->chosen ? excluded(w->marks.excluded, line) : 0;
}

}  // namespace

int set_checksums(coverage* c) {
  file_marks m = {};
  for (size_t i = 0; i < c->line_count; ++i) {
    line_entry& l = c->lines[i];
    if (m.file == nullptr || strcmp(m.file, l.file) != 0) {
      release_marks(&m);
      load_marks(&m, l.file);
    }
    size_t n = 0;
    const char* text = l.checksum == nullptr ? source_line(m.source, l.line, &n) : nullptr;
    if (text == nullptr) continue;
    char room[line_checksum_room];
    line_checksum(text, n, room);
    l.checksum = keep_string(c, room, strlen(room));
    if (l.checksum == nullptr) {
      release_marks(&m);
      return -1;
    }
  }
  release_marks(&m);
  return 0;
}

int drop_excluded(coverage* c, int (*wanted)(const char* file, void* context), void* context) {
  exclusion_walk w = {wanted, context, {}, 0, 0};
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
  release_marks(&w.marks);
  return w.failed ? -1 : 0;
}

int has_file(const coverage& c, const char* file) {
  return lists_file(c.branches, c.branch_count, sizeof(branch_entry), offsetof(branch_entry, file), file) ||
         lists_file(c.lines, c.line_count, sizeof(line_entry), offsetof(line_entry, file), file);
}
