// The tracefile's writer (tracefile.h), through the text
// buffer: a record for each file that the folded lists name, in their
// order.
#include <string.h>

#include "base/text.h"
#include "trace/coverage/tracefile.h"

namespace {

void put_pair(const char* key, uint64_t a, uint64_t b) {
  put(key);
  put_unsigned(a);
  put_char(',');
  put_unsigned(b);
}

// A site's text on a line of its own: a backslash, a line end, a tab and
// every other control byte escaped (\\, \n, \r, \t, \xHH).
void put_text(const branch_entry& x) {
  put_pair("#text:", x.line, x.block);
  put_char(',');
  static const char digits[] = "0123456789abcdef";
  for (const char* p = x.text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\\') {
      put("\\\\");
    } else if (c == '\n') {
      put("\\n");
    } else if (c == '\r') {
      put("\\r");
    } else if (c == '\t') {
      put("\\t");
    } else if (c < 0x20 || c == 0x7f) {
      const char escaped[] = {'\\', 'x', digits[c >> 4], digits[c & 15], '\0'};
      put(escaped);
    } else {
      put_char(static_cast<char>(c));
    }
  }
  put_char('\n');
}

int last_of_site(const coverage& c, size_t b) {
  return b + 1 >= c.branch_count || !same_site(c.branches[b], c.branches[b + 1]);
}

void put_summary(const char* key, size_t n) {
  put(key);
  put_unsigned(n);
  put_char('\n');
}

// The record of one file: its branches [*b, end) and lines [*l, end) move
// on past it.
void put_record(const char* file, const coverage& c, size_t* b, size_t* l) {
  put("TN:\nSF:");
  put(file);
  put_char('\n');
  size_t found = 0;
  size_t hit = 0;
  for (; *b < c.branch_count && strcmp(c.branches[*b].file, file) == 0; ++*b) {
    const branch_entry& x = c.branches[*b];
    if (x.branch == outcome_malformed) {
      if (x.taken > 0) {
        put_pair("#malformed:", x.line, x.block);
        put_char(',');
        put_unsigned(x.taken);
        put_char('\n');
      }
    } else {
      ++found;
      put_pair("BRDA:", x.line, x.block);
      put_char(',');
      put_unsigned(x.branch);
      put_char(',');
      if (x.ran)
        put_unsigned(x.taken);
      else
        put_char('-');
      put_char('\n');
      hit += x.taken > 0;
    }
    if (x.text != nullptr && *x.text != '\0' && last_of_site(c, *b)) put_text(x);
  }
  put_summary("BRF:", found);
  put_summary("BRH:", hit);
  found = hit = 0;
  for (; *l < c.line_count && strcmp(c.lines[*l].file, file) == 0; ++*l, ++found) {
    put_pair("DA:", c.lines[*l].line, c.lines[*l].hits);
    put_char('\n');
    if (c.lines[*l].checksum != nullptr) {
      put("#checksum:");
      put_unsigned(c.lines[*l].line);
      put_char(',');
      put(c.lines[*l].checksum);
      put_char('\n');
    }
    hit += c.lines[*l].hits > 0;
  }
  put_summary("LF:", found);
  put_summary("LH:", hit);
  put("end_of_record\n");
}

}  // namespace

int write_tracefile(int descriptor, const coverage& c) {
  text_start_on(descriptor);
  size_t b = 0;
  size_t l = 0;
  while (b < c.branch_count || l < c.line_count) {
    const char* file = b < c.branch_count ? c.branches[b].file : nullptr;
    if (l < c.line_count && (file == nullptr || strcmp(c.lines[l].file, file) < 0)) file = c.lines[l].file;
    put_record(file, c, &b, &l);
  }
  return text_finish();
}
