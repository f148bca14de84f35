// The coverage report (coverage_report.h), through the explanation's text
// buffer. Columns are counted as a terminal shows UTF-8: one for each
// byte that does not continue a character.
#include "trace/coverage/coverage_report.h"

#include <string.h>

#include "base/decimal.h"
#include "explain/text.h"
#include "trace/coverage/site_column.h"
#include "trace/coverage/source_lines.h"

namespace {

struct site {
  const char* file;
  uint64_t line;
  uint64_t block;
  uint64_t counts[3];  // true, false, malformed
};

struct tally {
  uint64_t sites;
  uint64_t files;
  uint64_t both;
  uint64_t never_false;
  uint64_t never_true;
  uint64_t malformed;
};

struct writing {
  const report_form* form;
  size_t column;  // of the line being written
};

int same_block(const branch_entry& a, const branch_entry& b) {
  return a.line == b.line && a.block == b.block && strcmp(a.file, b.file) == 0;
}

// The site whose branches start at branches[*i]; *i moves past them.
site next_site(const coverage& c, size_t* i) {
  const branch_entry& first = c.branches[*i];
  site s = {first.file, first.line, first.block, {0, 0, 0}};
  for (; *i < c.branch_count && same_block(c.branches[*i], first); ++*i) {
    const branch_entry& b = c.branches[*i];
    s.counts[b.branch] = add_counts(s.counts[b.branch], b.taken);
  }
  return s;
}

int both_ways(const site& s) { return s.counts[branch_true] > 0 && s.counts[branch_false] > 0; }

size_t columns_of(const char* bytes, size_t n) {
  size_t columns = 0;
  for (size_t i = 0; i < n; ++i) columns += (static_cast<unsigned char>(bytes[i]) & 0xc0) != 0x80;
  return columns;
}

void out(writing* w, const char* text) {
  put(text);
  w->column += columns_of(text, strlen(text));
}

void out_number(writing* w, uint64_t n) {
  char room[decimal_room];
  out(w, decimal_text(n, room));
}

void end_line(writing* w) {
  put_char('\n');
  w->column = 0;
}

void out_file(writing* w, const char* file) {
  const char* dir = w->form->directory;
  size_t n = dir != nullptr ? strlen(dir) : 0;
  if (w->form->brief && n > 1 && strncmp(file, dir, n) == 0 && file[n] == '/') file += n + 1;
  out(w, file);
}

// The line and the column (from 1) where the test starts, when its line
// shows it.
void out_place(writing* w, const site& s) {
  out_number(w, s.line);
  long column = block_column(s.block);
  if (column < 0) return;
  out(w, ":");
  out_number(w, static_cast<uint64_t>(column) + 1);
}

void out_counts(writing* w, const site& s) {
  out(w, " (true ");
  out_number(w, s.counts[branch_true]);
  out(w, ", false ");
  out_number(w, s.counts[branch_false]);
  if (s.counts[branch_malformed] > 0) {
    out(w, ", malformed ");
    out_number(w, s.counts[branch_malformed]);
  }
  out(w, ")");
}

const char* verdict(uint64_t t, uint64_t f) {
  if (t > 0) return f > 0 ? "both ways" : "never false";
  return f > 0 ? "never true" : "always malformed";
}

void out_verdict(writing* w, const site& s) {
  const uint64_t t = s.counts[branch_true];
  const uint64_t f = s.counts[branch_false];
  const uint64_t m = s.counts[branch_malformed];
  out(w, verdict(t, f));
  if (m > 0 && (t > 0 || f > 0)) {
    out(w, ", malformed ");
    out_number(w, m);
    out(w, m == 1 ? " time" : " times");
  }
}

// The source line, without its leading blanks: a tab as a space and every
// other control byte as "?", cut with "..." to what is left of the width
// in the brief form.
void out_source(writing* w, const char* line, size_t n) {
  while (n > 0 && (*line == ' ' || *line == '\t')) ++line, --n;
  size_t room = 0;
  int cut = 0;
  if (w->form->brief) {
    room = w->form->width > w->column + 4 ? w->form->width - w->column : 4;
    cut = columns_of(line, n) > room;
    if (cut) room -= 3;
  }
  size_t columns = 0;
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    int starts = (c & 0xc0) != 0x80;
    if (cut && starts && columns == room) break;
    columns += starts;
    put_char(c == '\t' ? ' ' : c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
  }
  if (cut) put("...");
  w->column += columns;
}

void out_site(writing* w, const site& s, const source_lines& source) {
  out_file(w, s.file);
  out(w, ":");
  out_place(w, s);
  out(w, ": ");
  out_verdict(w, s);
  if (!w->form->brief) out_counts(w, s);
  size_t n = 0;
  const char* line = source_line(source, s.line, &n);
  if (line != nullptr) {
    out(w, ": ");
    out_source(w, line, n);
  }
  end_line(w);
}

// The file's sites that went both ways, from branches[first] up to
// branches[end]; in the brief form as many as the width takes.
void out_both_ways(writing* w, const coverage& c, size_t first, size_t end) {
  int any = 0;
  for (size_t i = first; i < end;) {
    site s = next_site(c, &i);
    if (!both_ways(s)) continue;
    if (!any) {
      out_file(w, s.file);
      out(w, ": both ways: ");
    } else {
      out(w, ", ");
    }
    if (w->form->brief && any && w->column + 14 > w->form->width) {
      out(w, "...");
      break;
    }
    any = 1;
    out_place(w, s);
    if (!w->form->brief) out_counts(w, s);
  }
  if (any) end_line(w);
}

void out_count(writing* w, uint64_t n, const char* one, const char* many) {
  out_number(w, n);
  out(w, n == 1 ? one : many);
}

void out_tally(writing* w, const tally& t) {
  out_count(w, t.sites, " site", " sites");
  if (t.sites > 0) {
    out(w, " in ");
    out_count(w, t.files, " file: ", " files: ");
    out_number(w, t.both);
    out(w, " both ways, ");
    out_number(w, t.never_false);
    out(w, " never false, ");
    out_number(w, t.never_true);
    out(w, " never true, ");
    out_number(w, t.malformed);
    out(w, " ever malformed");
  }
  end_line(w);
}

}  // namespace

int write_report(int descriptor, const coverage& c, const report_form& form) {
  text_start_on(descriptor);
  writing w = {&form, 0};
  tally t{};
  for (size_t i = 0; i < c.branch_count;) {
    size_t first = i;
    const char* file = c.branches[i].file;
    while (i < c.branch_count && strcmp(c.branches[i].file, file) == 0) ++i;
    source_lines source;
    load_source(&source, file);  // a source that cannot be read shows no lines
    ++t.files;
    for (size_t k = first; k < i;) {
      site s = next_site(c, &k);
      ++t.sites;
      t.both += both_ways(s);
      t.never_false += s.counts[branch_true] > 0 && s.counts[branch_false] == 0;
      t.never_true += s.counts[branch_true] == 0 && s.counts[branch_false] > 0;
      t.malformed += s.counts[branch_malformed] > 0;
      if (!both_ways(s) || s.counts[branch_malformed] > 0) out_site(&w, s, source);
    }
    release_source(&source);
    out_both_ways(&w, c, first, i);
  }
  out_tally(&w, t);
  return text_finish();
}
