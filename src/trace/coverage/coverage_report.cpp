// The coverage report (coverage_report.h), through the text
// buffer. Columns are counted as a terminal shows UTF-8: one for each
// byte that does not continue a character.
#include "trace/coverage/coverage_report.h"

#include <string.h>

#include "base/decimal.h"
#include "base/text.h"
#include "trace/coverage/exclusions.h"
#include "trace/coverage/line_checksum.h"
#include "trace/coverage/site_column.h"
#include "trace/coverage/site_view.h"
#include "trace/coverage/source_lines.h"
#include "trace/shared/say.h"

namespace {

struct tally {
  uint64_t sites;
  uint64_t files;
  uint64_t kinds[5];  // by site_kind
  uint64_t malformed;
};

struct writing {
  const report_form* form;
  size_t column;  // of the line being written
};

const char* const verdicts[] = {"both ways", "never false", "never true", "always malformed", "never ran"};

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

const char* shown_file(const report_form& form, const char* file) {
  const char* dir = form.directory;
  size_t n = dir != nullptr ? strlen(dir) : 0;
  if (form.brief && n > 1 && strncmp(file, dir, n) == 0 && file[n] == '/') return file + n + 1;
  return file;
}

void out_file(writing* w, const char* file) { out(w, shown_file(*w->form, file)); }

// The line and the column (from 1) where the test starts, when its line
// shows it.
void out_place(writing* w, const site_counts& s) {
  out_number(w, s.line);
  long column = block_column(s.block);
  if (column < 0) return;
  out(w, ":");
  out_number(w, static_cast<uint64_t>(column) + 1);
}

void out_counts(writing* w, const site_counts& s) {
  out(w, " (true ");
  out_number(w, s.counts[outcome_true]);
  out(w, ", false ");
  out_number(w, s.counts[outcome_false]);
  if (s.counts[outcome_malformed] > 0) {
    out(w, ", malformed ");
    out_number(w, s.counts[outcome_malformed]);
  }
  out(w, ")");
}

void out_verdict(writing* w, const site_counts& s) {
  const site_kind kind = kind_of(s);
  const uint64_t m = s.counts[outcome_malformed];
  out(w, verdicts[kind]);
  if (m > 0 && kind != site_always_malformed) {
    out(w, ", malformed ");
    out_number(w, m);
    out(w, plural_word(m, " time", " times"));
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

void out_site(writing* w, const site_counts& s, const source_lines& source) {
  out_file(w, s.file);
  out(w, ":");
  out_place(w, s);
  out(w, ": ");
  out_verdict(w, s);
  if (!w->form->brief && kind_of(s) != site_never_ran) out_counts(w, s);
  size_t n = 0;
  // A site that its line does not show (a test of eval's or bash -c's
  // text, placed at that command's line) is shown by its own text.
  const char* line = s.text != nullptr ? s.text : source_line(source, s.line, &n);
  if (s.text != nullptr) n = strlen(s.text);
  if (line != nullptr) {
    out(w, ": ");
    out_source(w, line, n);
  }
  end_line(w);
}

// One file of the report: its sites in branches [first, end).
struct file_part {
  const char* file;
  size_t first, end;
  source_lines source;
  exclusions excluded;
};

int shown(const file_part& f, const site_counts& s) {
  return (excluded(f.excluded, s.line) & excluded_sites) == 0;
}

// The file's sites that went both ways; in the brief form as many as the
// width takes.
void out_both_ways(writing* w, const coverage& c, const file_part& f) {
  int any = 0;
  for (size_t i = f.first; i < f.end;) {
    site_counts s = next_site(c, &i);
    if (kind_of(s) != site_both_ways || !shown(f, s)) continue;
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

// The lines of the file whose text is no longer the one their counts were
// taken from, said on standard error: the first of them, and how many
// more.
void warn_changed(const coverage& c, const file_part& f, size_t* lines_from) {
  size_t first = 0;
  size_t end = 0;
  file_lines(c, f.file, *lines_from, &first, &end);
  *lines_from = end;
  if (f.source.bytes == nullptr) return;  // a source that cannot be read is shown by no line
  uint64_t changed = 0;
  uint64_t first_changed = 0;
  for (size_t i = first; i < end; ++i) {
    const line_entry& l = c.lines[i];
    if (l.checksum == nullptr || (excluded(f.excluded, l.line) & excluded_hits) != 0) continue;
    size_t n = 0;
    const char* text = source_line(f.source, l.line, &n);
    char room[line_checksum_room];
    if (text != nullptr) line_checksum(text, n, room);
    if (text != nullptr && strcmp(room, l.checksum) == 0) continue;
    if (changed++ == 0) first_changed = l.line;
  }
  if (changed == 0) return;
  char line_room[decimal_room];
  char more_room[decimal_room];
  const int more = changed > 1;
  say(f.file, " has changed since its counts were taken: line ", decimal_text(first_changed, line_room),
      more ? " and " : "", more ? decimal_text(changed - 1, more_room) : "", more ? " more" : "");
}

// ---- the count

// The count's line, built whole before it is written: the brief form
// breaks it between words to the width.
struct line_text {
  char bytes[512];
  size_t n;
};

void add(line_text* t, const char* text) {
  size_t k = strlen(text);
  if (k > sizeof t->bytes - 1 - t->n) k = sizeof t->bytes - 1 - t->n;
  memcpy(t->bytes + t->n, text, k);
  t->n += k;
  t->bytes[t->n] = '\0';
}

void add_number(line_text* t, uint64_t n) {
  char room[decimal_room];
  add(t, decimal_text(n, room));
}

void add_count(line_text* t, uint64_t n, const char* one, const char* many) {
  add_number(t, n);
  add(t, plural_word(n, one, many));
}

// The share, in tenths of a percent, rounded down: a share shown as
// reaching a threshold reaches it.
void add_share(line_text* t, uint64_t both, uint64_t sites) {
  uint64_t tenths = sites == 0 ? 0 : both * 1000 / sites;
  add_number(t, tenths / 10);
  add(t, ".");
  add_number(t, tenths % 10);
  add(t, "%");
}

void tally_text(line_text* t, const tally& n, const report_threshold& threshold, int* below) {
  add_count(t, n.sites, " site", " sites");
  if (n.sites > 0) {
    add(t, " in ");
    add_count(t, n.files, " file: ", " files: ");
    static const char* const names[] = {" both ways, ", " never false, ", " never true, ", nullptr,
                                        " never ran, "};
    static const site_kind counted[] = {site_both_ways, site_never_false, site_never_true, site_never_ran};
    for (site_kind kind : counted) {
      add_number(t, n.kinds[kind]);
      add(t, names[kind]);
    }
    add_number(t, n.malformed);
    add(t, " ever malformed");
  }
  if (threshold.given) {
    *below = !reaches(threshold, n.kinds[site_both_ways], n.sites);
    add(t, "; ");
    add_share(t, n.kinds[site_both_ways], n.sites);
    add(t, *below ? " went both ways, below --fail-under=" : " went both ways, as --fail-under=");
    add(t, threshold.text);
    if (!*below) add(t, " asks");
  }
}

// The line, broken before a word that would pass the width in the brief
// form; its following lines indented by two spaces.
void out_wrapped(const line_text& t, const report_form& form) {
  size_t column = 0;
  for (size_t at = 0; at < t.n;) {
    size_t end = at;
    while (end < t.n && t.bytes[end] != ' ') ++end;
    const size_t word = columns_of(t.bytes + at, end - at);
    if (form.brief && column > 2 && column + 1 + word > form.width) {
      put("\n  ");
      column = 2;
    } else if (at > 0) {
      put_char(' ');
      ++column;
    }
    put_bytes(t.bytes + at, end - at);
    column += word;
    at = end < t.n ? end + 1 : end;
  }
  put_char('\n');
}

}  // namespace

void count_report_sites(const coverage& c, uint64_t* sites, uint64_t* both) {
  *sites = *both = 0;
  for (size_t i = 0; i < c.branch_count;) {
    file_part f = {c.branches[i].file, i, file_branches_end(c, i), {}, {}};
    i = f.end;
    load_source(&f.source, f.file);
    find_exclusions(f.source, &f.excluded);
    for (size_t k = f.first; k < f.end;) {
      site_counts s = next_site(c, &k);
      if (!shown(f, s)) continue;
      ++*sites;
      *both += kind_of(s) == site_both_ways;
    }
    release_exclusions(&f.excluded);
    release_source(&f.source);
  }
}

int write_report(int descriptor, const coverage& c, const report_form& form, int* below) {
  text_start_on(descriptor);
  writing w = {&form, 0};
  tally t{};
  size_t lines_from = 0;
  for (size_t i = 0; i < c.branch_count;) {
    file_part f = {c.branches[i].file, i, file_branches_end(c, i), {}, {}};
    i = f.end;
    load_source(&f.source, f.file);  // a source that cannot be read shows no lines
    find_exclusions(f.source, &f.excluded);
    warn_changed(c, f, &lines_from);
    uint64_t shown_sites = 0;
    for (size_t k = f.first; k < f.end;) {
      site_counts s = next_site(c, &k);
      if (!shown(f, s)) continue;
      ++shown_sites;
      const site_kind kind = kind_of(s);
      ++t.kinds[kind];
      t.malformed += s.counts[outcome_malformed] > 0;
      if (kind != site_both_ways || s.counts[outcome_malformed] > 0) out_site(&w, s, f.source);
    }
    t.sites += shown_sites;
    t.files += shown_sites > 0;
    out_both_ways(&w, c, f);
    release_exclusions(&f.excluded);
    release_source(&f.source);
  }
  line_text count = {{}, 0};
  int is_below = 0;
  tally_text(&count, t, form.threshold, &is_below);
  out_wrapped(count, form);
  if (below != nullptr) *below = is_below;
  return text_finish();
}
