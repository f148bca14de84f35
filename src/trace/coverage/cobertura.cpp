// Cobertura's XML of a coverage (cobertura.h), through the explanation's
// text buffer. The files are taken once each, with their sources' markers,
// and sorted by folder and name for the packages; each file's lines and
// sites are then merged by line number.
#include "trace/coverage/cobertura.h"

#include <stdlib.h>
#include <string.h>

#include "base/text.h"
#include "trace/coverage/exclusions.h"
#include "trace/coverage/site_view.h"
#include "trace/coverage/source_lines.h"

namespace {

// One file: its branches [first, end) and lines [lines_first, lines_end),
// its name as shown, its source's exclusion markers, and the counts that
// its class's rates come from.
struct file_class {
  const char* file;
  const char* name;    // relative to the source, or the absolute path
  size_t name_folder;  // the length of the name's folder, 0 for none
  size_t first, end, lines_first, lines_end;
  exclusions excluded;
  uint64_t lines_valid, lines_covered, branches_valid, branches_covered;
};

struct totals {
  uint64_t lines_valid, lines_covered, branches_valid, branches_covered;
};

void add_to(totals* t, const file_class& f) {
  t->lines_valid += f.lines_valid;
  t->lines_covered += f.lines_covered;
  t->branches_valid += f.branches_valid;
  t->branches_covered += f.branches_covered;
}

// A rate as Cobertura gives it, from 0 to 1 with four decimals at most
// (rounded down, so that only a whole coverage shows 1); 1 where there is
// nothing to cover.
void put_rate(uint64_t covered, uint64_t valid) {
  if (valid == 0 || covered >= valid || covered == 0) {
    put(covered == 0 && valid > 0 ? "0" : "1");
    return;
  }
  uint64_t parts = covered * 10000 / valid;
  put("0.");
  const char digits[5] = {static_cast<char>('0' + parts / 1000), static_cast<char>('0' + parts / 100 % 10),
                          static_cast<char>('0' + parts / 10 % 10), static_cast<char>('0' + parts % 10),
                          '\0'};
  size_t n = 4;
  while (n > 1 && digits[n - 1] == '0') --n;
  put_bytes(digits, n);
}

// The length of the UTF-8 character at p (of at most n bytes), or 0 when
// it is none or a control character.
size_t character_at(const unsigned char* p, size_t n) {
  if (p[0] < 0x80) return p[0] >= 0x20 && p[0] != 0x7f ? 1 : 0;
  const size_t length = p[0] >= 0xc2 && p[0] <= 0xdf   ? 2
                        : p[0] >= 0xe0 && p[0] <= 0xef ? 3
                        : p[0] >= 0xf0 && p[0] <= 0xf4 ? 4
                                                       : 0;
  if (length == 0 || length > n) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((p[i] & 0xc0) != 0x80) return 0;
  const unsigned value =
      length == 2   ? (p[0] & 0x1fU) << 6 | (p[1] & 0x3fU)
      : length == 3 ? (p[0] & 0x0fU) << 12 | (p[1] & 0x3fU) << 6 | (p[2] & 0x3fU)
                    : (p[0] & 0x07U) << 18 | (p[1] & 0x3fU) << 12 | (p[2] & 0x3fU) << 6 | (p[3] & 0x3fU);
  const unsigned least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  return length;
}

// Text for an attribute between double quotes.
void put_xml(const char* text, size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    size_t k = character_at(p + i, n - i);
    if (k == 0) {
      put("\xef\xbf\xbd");  // U+FFFD, the replacement character
      ++i;
    } else if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
      put(c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : "&apos;");
      ++i;
    } else {
      put_bytes(text + i, k);
      i += k;
    }
  }
}

void put_attribute(const char* name, const char* value, size_t n) {
  put_char(' ');
  put(name);
  put("=\"");
  put_xml(value, n);
  put_char('"');
}

void put_rates(const totals& t) {
  put(" line-rate=\"");
  put_rate(t.lines_covered, t.lines_valid);
  put("\" branch-rate=\"");
  put_rate(t.branches_covered, t.branches_valid);
  put("\"");
}

int by_folder(const void* left, const void* right) {
  const auto* a = static_cast<const file_class*>(left);
  const auto* b = static_cast<const file_class*>(right);
  const size_t n = a->name_folder < b->name_folder ? a->name_folder : b->name_folder;
  int order = memcmp(a->name, b->name, n);
  if (order == 0 && a->name_folder != b->name_folder) order = a->name_folder < b->name_folder ? -1 : 1;
  return order != 0 ? order : strcmp(a->name, b->name);
}

int same_folder(const file_class& a, const file_class& b) {
  return a.name_folder == b.name_folder && memcmp(a.name, b.name, a.name_folder) == 0;
}

// One line of a class: its hits, and the branches of its sites.
struct class_line {
  uint64_t number, hits, branches, taken;
  int has_hits;
};

// The lines of the file, each in turn: *next_line and *next_site walk its
// lines and its sites by line number. 0 when there are no more.
int next_line(const coverage& c, const file_class& f, const exclusions& e, size_t* l, size_t* b,
              class_line* out) {
  for (;;) {
    const int lines_left = *l < f.lines_end;
    const int sites_left = *b < f.end;
    if (!lines_left && !sites_left) return 0;
    uint64_t number = lines_left ? c.lines[*l].line : c.branches[*b].line;
    if (sites_left && c.branches[*b].line < number) number = c.branches[*b].line;
    *out = {number, 0, 0, 0, 0};
    for (; *l < f.lines_end && c.lines[*l].line == number; ++*l) {
      out->hits = saturating_add(out->hits, c.lines[*l].hits);
      out->has_hits = 1;
    }
    const unsigned marks = excluded(e, number);
    while (*b < f.end && c.branches[*b].line == number) {
      site_counts s = next_site(c, b);
      if ((marks & excluded_sites) != 0) continue;
      out->branches += 2;
      out->taken += (s.counts[outcome_true] > 0) + (s.counts[outcome_false] > 0);
      if (!out->has_hits)
        out->hits = saturating_add(
            out->hits, s.counts[outcome_true] + s.counts[outcome_false] + s.counts[outcome_malformed]);
    }
    if ((marks & excluded_hits) == 0 && (out->has_hits || out->branches > 0)) return 1;
  }
}

// The class's lines, written when `write` is set, counted into its rates.
void class_lines(const coverage& c, file_class* f, const exclusions& e, int write) {
  size_t l = f->lines_first;
  size_t b = f->first;
  f->lines_valid = f->lines_covered = f->branches_valid = f->branches_covered = 0;
  for (class_line line; next_line(c, *f, e, &l, &b, &line);) {
    ++f->lines_valid;
    f->lines_covered += line.hits > 0;
    f->branches_valid += line.branches;
    f->branches_covered += line.taken;
    if (!write) continue;
    put("            <line number=\"");
    put_unsigned(line.number);
    put("\" hits=\"");
    put_unsigned(line.hits);
    if (line.branches == 0) {
      put("\" branch=\"false\"/>\n");
      continue;
    }
    put("\" branch=\"true\" condition-coverage=\"");
    put_unsigned(line.taken * 100 / line.branches);
    put("% (");
    put_unsigned(line.taken);
    put_char('/');
    put_unsigned(line.branches);
    put(")\"/>\n");
  }
}

// The file's markers, read once: its source is not needed after them.
void read_exclusions(file_class* f) {
  source_lines source;
  load_source(&source, f->file);  // a source that cannot be read excludes nothing
  find_exclusions(source, &f->excluded);
  release_source(&source);
}

void put_class(const coverage& c, file_class* f) {
  put("        <class");
  put_attribute("name", f->name, strlen(f->name));
  put_attribute("filename", f->name, strlen(f->name));
  totals t = {};
  add_to(&t, *f);
  put_rates(t);
  put(" complexity=\"0\">\n          <methods/>\n          <lines>\n");
  class_lines(c, f, f->excluded, 1);
  put("          </lines>\n        </class>\n");
}

// The files of the coverage, each once, with their names and counts;
// null without memory.
file_class* classes_of(const coverage& c, const cobertura_form& form, size_t* count) {
  size_t n = 0;
  for (size_t b = 0, l = 0; b < c.branch_count || l < c.line_count; ++n) {
    const char* file = b < c.branch_count ? c.branches[b].file : c.lines[l].file;
    if (l < c.line_count && strcmp(c.lines[l].file, file) < 0) file = c.lines[l].file;
    while (b < c.branch_count && strcmp(c.branches[b].file, file) == 0) ++b;
    while (l < c.line_count && strcmp(c.lines[l].file, file) == 0) ++l;
  }
  auto* files = static_cast<file_class*>(calloc(n + 1, sizeof(file_class)));
  if (files == nullptr) return nullptr;
  const size_t dir = form.directory != nullptr ? strlen(form.directory) : 0;
  size_t b = 0;
  size_t l = 0;
  for (size_t k = 0; k < n; ++k) {
    file_class& f = files[k];
    f.file = b < c.branch_count ? c.branches[b].file : c.lines[l].file;
    if (l < c.line_count && strcmp(c.lines[l].file, f.file) < 0) f.file = c.lines[l].file;
    f.first = b;
    while (b < c.branch_count && strcmp(c.branches[b].file, f.file) == 0) ++b;
    f.end = b;
    file_lines(c, f.file, l, &f.lines_first, &f.lines_end);
    l = f.lines_end;
    const int under = dir > 1 && strncmp(f.file, form.directory, dir) == 0 && f.file[dir] == '/';
    f.name = under ? f.file + dir + 1 : f.file;
    const char* slash = strrchr(f.name, '/');
    f.name_folder = slash != nullptr ? static_cast<size_t>(slash - f.name) : 0;
    read_exclusions(&f);
    class_lines(c, &f, f.excluded, 0);
  }
  qsort(files, n, sizeof(file_class), by_folder);
  *count = n;
  return files;
}

}  // namespace

int write_cobertura(int descriptor, const coverage& c, const cobertura_form& form) {
  size_t count = 0;
  file_class* files = classes_of(c, form, &count);
  if (files == nullptr) return -1;
  totals all = {};
  for (size_t k = 0; k < count; ++k) add_to(&all, files[k]);
  text_start_on(descriptor);
  put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<coverage");
  put_rates(all);
  const char* const names[] = {" lines-covered=\"", "\" lines-valid=\"", "\" branches-covered=\"",
                               "\" branches-valid=\""};
  const uint64_t values[] = {all.lines_covered, all.lines_valid, all.branches_covered, all.branches_valid};
  for (int i = 0; i < 4; ++i) {
    put(names[i]);
    put_unsigned(values[i]);
  }
  put("\" complexity=\"0\"");
  put_attribute("version", form.version, strlen(form.version));
  put(" timestamp=\"");
  put_unsigned(form.timestamp);
  put("\">\n  <sources>\n");
  if (form.directory != nullptr) {
    put("    <source>");
    put_xml(form.directory, strlen(form.directory));
    put("</source>\n");
  }
  put("  </sources>\n  <packages>\n");
  for (size_t k = 0; k < count;) {
    size_t end = k;
    totals package = {};
    for (; end < count && same_folder(files[end], files[k]); ++end) add_to(&package, files[end]);
    const file_class& first = files[k];
    put("    <package");
    if (first.name_folder == 0)
      put_attribute("name", first.name[0] == '/' ? "/" : ".", 1);
    else
      put_attribute("name", first.name, first.name_folder);
    put_rates(package);
    put(" complexity=\"0\">\n      <classes>\n");
    for (; k < end; ++k) put_class(c, &files[k]);
    put("      </classes>\n    </package>\n");
  }
  put("  </packages>\n</coverage>\n");
  for (size_t k = 0; k < count; ++k) release_exclusions(&files[k].excluded);
  free(files);
  return text_finish();
}
