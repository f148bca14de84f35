// The tracefile's reader (tracefile.h): one pass over the bytes, line by
// line, each line a key, a colon and its fields.
#include <string.h>

#include "trace/coverage/tracefile.h"

namespace {

// The state of one pass, shared by the helpers below: an SF line sets file, each branch and line
// entry takes it from here, and end_of_record clears it.
struct reading {
  coverage* c;
  const char* file;  // the open record's source file, or null between records
  int* functions;
  tracefile_fault* fault;
};

// The bytes of one line, without its end.
struct text {
  // Points into the caller's bytes with no '\0' at its end, so n must bound every look at it.
  const char* p;
  size_t n;
};

int is(const text& t, const char* word) { return t.n == strlen(word) && memcmp(t.p, word, t.n) == 0; }

// A decimal number at the start of t, consumed; 0 when there is none or
// it does not fit 64 bits. A count too large saturates (saturate set).
int take_number(text* t, uint64_t* value, int saturate) {
  size_t i = 0;
  uint64_t n = 0;
  for (; i < t->n && t->p[i] >= '0' && t->p[i] <= '9'; ++i) {
    auto digit = static_cast<uint64_t>(t->p[i] - '0');
    // Tested before multiplying, so n cannot wrap. With n at 1844674407370955161 a further 5 gives
    // exactly UINT64_MAX and passes, while a 6 does not fit. Once saturated, n fails this test at
    // each later digit and stays at the maximum, while the loop still consumes the digits.
    if (n > (UINT64_MAX - digit) / 10) {
      if (!saturate) return 0;
      n = UINT64_MAX;
    } else {
      n = n * 10 + digit;
    }
  }
  if (i == 0) return 0;
  *value = n;
  t->p += i;
  t->n -= i;
  return 1;
}

int take_comma(text* t) {
  if (t->n == 0 || *t->p != ',') return 0;
  ++t->p;
  --t->n;
  return 1;
}

tracefile_result fault(reading* r, const char* reason) {
  r->fault->reason = reason;
  return tracefile_not;
}

// BRDA:<line>,<block>,<branch>,<taken or ->
tracefile_result read_branch(reading* r, text t) {
  branch_entry b = {r->file, 0, 0, 0, 0, 1, 0, nullptr};
  if (!take_number(&t, &b.line, 0) || !take_comma(&t) || !take_number(&t, &b.block, 0) || !take_comma(&t) ||
      !take_number(&t, &b.branch, 0) || !take_comma(&t))
    return fault(r, "a BRDA line needs a line, a block, a branch and a count");
  if (is(t, "-"))
    b.ran = 0;
  else if (!take_number(&t, &b.taken, 1) || t.n != 0)
    return fault(r, "a branch's count is a number or \"-\"");
  if (b.branch > outcome_malformed)
    return fault(r, "branches of a test are 0 (true), 1 (false) and 2 (malformed)");
  return add_branch(r->c, b) == 0 ? tracefile_read : tracefile_no_memory;
}

// #malformed:<line>,<block>,<count>, the malformed answers of a site: its
// branch 2.
tracefile_result read_malformed(reading* r, text t) {
  branch_entry b = {r->file, 0, 0, outcome_malformed, 0, 1, 0, nullptr};
  if (!take_number(&t, &b.line, 0) || !take_comma(&t) || !take_number(&t, &b.block, 0) || !take_comma(&t) ||
      !take_number(&t, &b.taken, 1) || t.n != 0)
    return fault(r, "a malformed count needs a line, a block and a count");
  return add_branch(r->c, b) == 0 ? tracefile_read : tracefile_no_memory;
}

// A line's checksum behind a comma, one word as lcov's is: no comma,
// blank or control byte in it. 0, or the fault.
const char* take_checksum(reading* r, text t, const char** checksum) {
  const char* reason = "a line's checksum is one word";
  if (t.n < 2 || *t.p != ',') return reason;
  for (size_t i = 1; i < t.n; ++i)
    if (t.p[i] == ',' || static_cast<unsigned char>(t.p[i]) <= ' ' || t.p[i] == '\x7f') return reason;
  *checksum = keep_string(r->c, t.p + 1, t.n - 1);
  return nullptr;
}

// DA:<line>,<hits>[,<checksum>] (the checksum as an earlier form wrote it)
tracefile_result read_line(reading* r, text t) {
  line_entry l = {r->file, 0, 0, nullptr};
  if (!take_number(&t, &l.line, 0) || !take_comma(&t) || !take_number(&t, &l.hits, 1) ||
      (t.n != 0 && *t.p != ','))
    return fault(r, "a DA line needs a line and a count");
  if (t.n > 0) {
    const char* wrong = take_checksum(r, t, &l.checksum);
    if (wrong != nullptr) return fault(r, wrong);
    if (l.checksum == nullptr) return tracefile_no_memory;
  }
  return add_line(r->c, l) == 0 ? tracefile_read : tracefile_no_memory;
}

// #checksum:<line>,<checksum>, the checksum of a line's text: a line of no
// hits of its own, which the fold adds to the line's DA.
tracefile_result read_checksum(reading* r, text t) {
  line_entry l = {r->file, 0, 0, nullptr};
  if (!take_number(&t, &l.line, 0)) return fault(r, "a checksum needs a line and a checksum");
  const char* wrong = take_checksum(r, t, &l.checksum);
  if (wrong != nullptr) return fault(r, wrong);
  if (l.checksum == nullptr) return tracefile_no_memory;
  return add_line(r->c, l) == 0 ? tracefile_read : tracefile_no_memory;
}

// The escaped text of a #text line (tracefile_write.cpp) in room, which
// holds as many bytes as the escaped text and a NUL; 0 when an escape is
// none of the writer's or the text holds a NUL.
int unescaped(text t, char* room) {
  size_t n = 0;
  for (size_t i = 0; i < t.n; ++i) {
    char c = t.p[i];
    if (c == '\\') {
      if (++i == t.n) return 0;
      const char e = t.p[i];
      if (e == 'x') {
        unsigned value = 0;
        for (int k = 0; k < 2; ++k) {
          if (++i == t.n) return 0;
          const char h = t.p[i];
          const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
          if (digit < 0) return 0;
          value = value * 16 + static_cast<unsigned>(digit);
        }
        c = static_cast<char>(value);
      } else {
        c = e == '\\' ? '\\' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : '\0';
      }
    }
    if (c == '\0') return 0;
    room[n++] = c;
  }
  room[n] = '\0';
  return 1;
}

// #text:<line>,<block>,<escaped text>, the text of a site that its line
// does not show: an entry of branch 2 that counts nothing, whose text the
// fold gives to the site's branches.
tracefile_result read_text(reading* r, text t) {
  branch_entry b = {r->file, 0, 0, outcome_malformed, 0, 1, 0, nullptr};
  if (!take_number(&t, &b.line, 0) || !take_comma(&t) || !take_number(&t, &b.block, 0) || !take_comma(&t))
    return fault(r, "a site's text needs a line, a block and the text");
  char* room = const_cast<char*>(keep_string(r->c, t.p, t.n));
  if (room == nullptr) return tracefile_no_memory;
  if (t.n == 0 || !unescaped(t, room)) return fault(r, "a site's text is escaped as cond-trace escapes it");
  b.text = room;
  return add_branch(r->c, b) == 0 ? tracefile_read : tracefile_no_memory;
}

tracefile_result read_entry(reading* r, text key, text value) {
  if (is(key, "TN") || is(key, "VER")) return tracefile_read;
  if (is(key, "SF")) {
    if (r->file != nullptr) return fault(r, "SF inside a record (its end_of_record is missing)");
    if (value.n == 0 || memchr(value.p, '\0', value.n) != nullptr) return fault(r, "SF names no file");
    // A line's "\r" before its end is the line's end: a name cannot keep one.
    if (memchr(value.p, '\r', value.n) != nullptr) return fault(r, "SF names a file with a carriage return");
    r->file = keep_string(r->c, value.p, value.n);
    return r->file != nullptr ? tracefile_read : tracefile_no_memory;
  }
  // TN, VER and SF are handled above this check because they may stand before a record is open;
  // the keys below need its file.
  if (r->file == nullptr) return fault(r, "a line outside a record (no SF before it)");
  uint64_t number = 0;
  if (is(key, "BRDA")) return read_branch(r, value);
  if (is(key, "DA")) return read_line(r, value);
  if (is(key, "FN") || is(key, "FNDA") || is(key, "FNL") || is(key, "FNA")) {
    *r->functions = 1;
    return tracefile_read;
  }
  if (is(key, "BRF") || is(key, "BRH") || is(key, "LF") || is(key, "LH") || is(key, "FNF") ||
      is(key, "FNH")) {
    // The number is dropped, so one too large may saturate without harm.
    if (!take_number(&value, &number, 1) || value.n != 0) return fault(r, "a summary line needs a number");
    return tracefile_read;
  }
  return fault(r, "not a line of a tracefile");
}

// A comment line: cond-trace's own (a site's malformed count or text, a
// line's checksum) inside a record, any other anywhere.
tracefile_result read_own_comment(reading* r, text line) {
  static const struct {
    text key;
    tracefile_result (*read)(reading*, text);
  } own[] = {
      {{"#malformed:", 11}, read_malformed}, {{"#checksum:", 10}, read_checksum}, {{"#text:", 6}, read_text}};
  for (const auto& o : own) {
    if (line.n < o.key.n || memcmp(line.p, o.key.p, o.key.n) != 0) continue;
    if (r->file == nullptr) return fault(r, "a line outside a record (no SF before it)");
    return o.read(r, {line.p + o.key.n, line.n - o.key.n});
  }
  return tracefile_read;
}

}  // namespace

tracefile_result read_tracefile(coverage* c, const char* bytes, size_t n, tracefile_fault* fault_at,
                                int* functions) {
  reading r = {c, nullptr, functions, fault_at};
  *functions = 0;
  fault_at->line = 0;
  // Comments alone make no tracefile: a text of them is someone's notes.
  uint64_t first_comment = 0;
  int records = 0;
  const char* end = bytes + n;
  for (const char* p = bytes; p < end;) {
    const auto* newline = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    text line = {p, static_cast<size_t>((newline != nullptr ? newline : end) - p)};
    p += line.n + (newline != nullptr);
    ++fault_at->line;
    if (line.n > 0 && line.p[line.n - 1] == '\r') --line.n;
    if (line.n == 0) continue;
    if (line.p[0] == '#') {  // a comment, or one of cond-trace's own lines
      if (first_comment == 0) first_comment = fault_at->line;
      tracefile_result result = read_own_comment(&r, line);
      if (result != tracefile_read) return result;
      continue;
    }
    if (is(line, "end_of_record")) {
      if (r.file == nullptr) return fault(&r, "end_of_record outside a record");
      r.file = nullptr;
      continue;
    }
    const auto* colon = static_cast<const char*>(memchr(line.p, ':', line.n));
    if (colon == nullptr) return fault(&r, "not a line of a tracefile");
    auto key_length = static_cast<size_t>(colon - line.p);
    records += key_length == 2 && memcmp(line.p, "SF", 2) == 0;
    tracefile_result result = read_entry(&r, {line.p, key_length}, {colon + 1, line.n - key_length - 1});
    if (result != tracefile_read) return result;
  }
  if (r.file != nullptr) return fault(&r, "the last record has no end_of_record");
  if (records == 0 && first_comment != 0) {
    fault_at->line = first_comment;
    return fault(&r, "not a line of a tracefile");
  }
  fault_at->line = 0;
  return tracefile_read;
}
