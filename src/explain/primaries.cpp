// Each primary the run evaluated, in order: its words, its value with the
// reason for it, how words that look like keywords were taken, and the
// facts that decided it (primaries.h).
#include "explain/primaries.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "base/text.h"
#include "base/words.h"
#include "explain/facts.h"
#include "explain/sections.h"
#include "explain/surprises.h"
#include "predicates/integers.h"

namespace {

const int fact_level = 2;

void put_length(size_t n) {
  put_unsigned(n);
  put(n == 1 ? " byte" : " bytes");
}

// The test that a file check makes once the file is found: what it says
// when true and when false.
struct file_test {
  char letter;
  const char* holds;
  const char* fails;
};

const file_test file_tests[] = {
    {'e', "the file exists", ""},
    {'a', "the file exists", ""},
    {'f', "a regular file", "not a regular file"},
    {'d', "a directory", "not a directory"},
    {'c', "a character device", "not a character device"},
    {'b', "a block device", "not a block device"},
    {'p', "a named pipe", "not a named pipe"},
    {'S', "a socket", "not a socket"},
    {'L', "a symbolic link", "not a symbolic link"},
    {'h', "a symbolic link", "not a symbolic link"},
    {'s', "its size is greater than zero", "its size is zero"},
    {'u', "its set-user-ID bit is set", "its set-user-ID bit is not set"},
    {'g', "its set-group-ID bit is set", "its set-group-ID bit is not set"},
    {'k', "its sticky bit is set", "its sticky bit is not set"},
    {'O', "it is owned by the effective uid", "it is not owned by the effective uid"},
    {'G', "its group is the effective gid", "its group is not the effective gid"},
    {'r', "read permission is granted", "read permission is denied"},
    {'w', "write permission is granted", "write permission is denied"},
    {'x', "execute permission is granted", "execute permission is denied"},
};

// The line being written: its primary, and the run it belongs to. The
// header line ends with end_header, which puts the notes on how its words
// were taken right below it, before the facts.
struct line {
  const run_view& run;
  const primary& p;
};

void end_header(const line& l) {
  put(".\n");
  if (!l.run.plain) put_surprises(l.run, l.p, fact_level);
}

void put_verdict(const line& l, const char* text) {
  put(", ");
  put(text);
  end_header(l);
}

void put_string_check(const line& l, char letter) {
  const char* operand = l.run.words[l.p.start + 1];
  size_t n = strlen(operand);
  put_verdict(l, n > 0 ? "the string is not empty" : "the string is empty");
  if (l.run.brief) return;
  put_indent(fact_level);
  put_word(operand);
  put(letter == 'n' ? " (-n: true when not empty): " : " (-z: true when empty): ");
  put_length(n);
  put(".\n");
}

void put_terminal(const line& l) {
  const event* t = find_event(l.p, event_terminal);
  if (t == nullptr) return put_verdict(l, "not decided");
  if (t->number < 0) return put_verdict(l, "the word names no descriptor that could be open");
  put(", descriptor ");
  put_unsigned(static_cast<unsigned>(t->number));
  if (l.p.end - l.p.start == 1)
    put(l.p.end < end_of_expression(l.run) ? " (standard output: the word behind it is no integer word)"
                                           : " (standard output: no word follows it)");
  if (t->value == 1)
    put(" is open on a terminal");
  else if (t->error == EBADF)
    put(" is not open");
  else
    put(" is open, but not on a terminal");
  end_header(l);
}

void put_file_check(const line& l, char letter) {
  const primary& p = l.p;
  const event* lookup = find_event(p, event_lookup);
  const file_test* test = nullptr;
  for (const file_test& t : file_tests)
    if (t.letter == letter) test = &t;
  if (lookup == nullptr || test == nullptr) return put_verdict(l, "not decided");
  if (lookup->value != 0 || !lookup->looked_up)
    put_verdict(l, "the file cannot be looked up");
  else if (p.value || test->fails[0] != '\0')
    put_verdict(l, p.value ? test->holds : test->fails);
  else
    end_header(l);
  // In brief, a found file's line gives way to the access or ownership
  // line below, which names the owner, the group and the bits that decide.
  int own_line = lookup->value == 0 && strchr("rwxOG", letter) != nullptr;
  if (!l.run.brief || !own_line) put_lookup(*lookup, 0, fact_level);
  if (lookup->value != 0) return;
  if (letter == 'r' || letter == 'w' || letter == 'x') {
    put_access(letter == 'r' ? 4 : letter == 'w' ? 2 : 1, p.first, p.last, *lookup, fact_level);
  } else if (letter == 'O' || letter == 'G') {
    put_indent(fact_level);
    put(letter == 'O' ? "Owner uid " : "Group gid ");
    put_unsigned(letter == 'O' ? lookup->file.uid : lookup->file.gid);
    put(letter == 'O' ? ", effective uid " : ", effective gid ");
    put_unsigned(letter == 'O' ? geteuid() : getegid());
    put(".\n");
  }
}

// What made an integer word's value besides its digits: blanks around it,
// a sign "+", a sign "-" before zero, and leading zeros, which do not make
// the number octal. The word is known to be an integer word.
struct integer_reading {
  int blanks;  // blanks around the digits
  char sign;   // '+', or '-' before zero; else 0
  int zeros;   // leading zeros beyond the value's own
  int zero;    // the value is zero, the same in every base
};

integer_reading read_integer_word(const char* word) {
  const char* p = word;
  int blanks = 0, zeros = 0;
  char sign = 0;
  while (*p == ' ' || *p == '\t') ++p, blanks = 1;
  if (*p == '+' || *p == '-') sign = *p++;
  const char* digits = p;
  while (*p == '0') ++p;
  zeros = static_cast<int>(p - digits);
  int zero = *p < '1' || *p > '9';
  if (zero) --zeros;  // the value zero keeps one of its zeros
  while (*p >= '0' && *p <= '9') ++p;
  if (*p != '\0') blanks = 1;  // only blanks can follow the digits
  if (sign == '-' && !zero) sign = 0;
  return {blanks, sign, zeros, zero};
}

int is_plain_reading(const integer_reading& r) { return !r.blanks && r.sign == 0 && r.zeros == 0; }

void put_integer_reading(const char* word) {
  const integer_reading r = read_integer_word(word);
  const int blanks = r.blanks, zeros = r.zeros;
  const char sign = r.sign;
  if (is_plain_reading(r)) return;
  if (zeros > 0 && !r.zero) put(", read as decimal (not octal)");
  put(": ");
  const char* separator = "";
  if (blanks) put("the blanks around it ignored"), separator = ", ";
  if (sign != 0) {
    put(separator);
    put(sign == '+' ? "the sign + dropped" : "the sign of zero dropped");
    separator = ", ";
  }
  if (zeros > 0) {
    put(separator);
    put(zeros == 1 ? "its leading zero dropped" : "its leading zeros dropped");
  }
}

void put_integer_value(const event& value) {
  if (value.negative) put_char('-');
  if (value.length == 0)
    put_char('0');
  else
    put_bytes(integer_digits(value), value.length);
}

void put_integer(const run_view& run, const event& value, int word) {
  // In brief the primary's line has the value: an operand's own line is
  // kept for what the word alone does not show, a length or its reading.
  if (run.brief && !value.number && is_plain_reading(read_integer_word(run.words[word]))) return;
  put_indent(fact_level);
  put(value.value == 0 ? "Left: " : "Right: ");
  put_integer_value(value);
  if (value.number) {
    put(", the length of ");
    put_word(run.words[word]);
  } else {
    put(", from the word ");
    put_word(run.words[word]);
    put_integer_reading(run.words[word]);
  }
  put(".\n");
}

// ", 10 is not equal to 8": the relation of the values as compared; for
// -eq and -ne equal or not, for the others less, equal or greater.
void put_relation(const char* op, const event& left, const event& right) {
  integer_value a = {left.negative, integer_digits(left), left.length, {}};
  integer_value b = {right.negative, integer_digits(right), right.length, {}};
  int order = compare_integers(&a, &b);
  put(", ");
  put_integer_value(left);
  if (word_is(op, "-eq") || word_is(op, "-ne"))
    put(order == 0 ? " is equal to " : " is not equal to ");
  else
    put(order < 0 ? " is less than " : order == 0 ? " is equal to " : " is greater than ");
  put_integer_value(right);
}

// ", the strings differ first at byte 3: b and c", or that one of them is
// where the other begins.
void put_string_relation(const char* left, const char* right) {
  size_t i = 0;
  while (left[i] != '\0' && left[i] == right[i]) ++i;
  if (left[i] == right[i]) return put(", the strings are equal");
  put(", the strings differ");
  if (left[i] != '\0' && right[i] != '\0') {
    put(" first at byte ");
    put_unsigned(i + 1);
    put(": ");
    const char l[] = {left[i], '\0'}, r[] = {right[i], '\0'};
    put_word(l);
    put(" and ");
    put_word(r);
    return;
  }
  int left_ends = left[i] == '\0';
  put(left_ends ? ": the left one " : ": the right one ");
  if (i == 0) return put("is empty");
  put("is the first ");
  if (i == 1)
    put("byte");
  else
    put_length(i);
  put(left_ends ? " of the right one" : " of the left one");
}

// ", new is newer than old.", or that the times are equal.
void put_times_verdict(const line& l, const char* left, const char* right, const event& a, const event& c) {
  const timespec& x = a.file.mtime;
  const timespec& y = c.file.mtime;
  int order = x.tv_sec != y.tv_sec ? (x.tv_sec > y.tv_sec ? 1 : -1)
                                   : (x.tv_nsec > y.tv_nsec) - (x.tv_nsec < y.tv_nsec);
  if (order == 0) return put_verdict(l, "the modification times are equal, to the nanosecond");
  put(", ");
  put_word(order > 0 ? left : right);
  put(" is newer than ");
  put_word(order > 0 ? right : left);
  end_header(l);
}

void put_binary(const line& l, const event& b) {
  const run_view& run = l.run;
  const primary& p = l.p;
  const char* op = run.words[b.number];
  const char* left = run.words[b.index];
  const char* right = run.words[b.other];
  if (word_is(op, "=") || word_is(op, "!=")) {
    put_string_relation(left, right);
    end_header(l);
    if (run.brief) return;  // the words are in the record's header
    const char* sides[] = {"Left: ", "Right: "};
    const char* words[] = {left, right};
    for (int i = 0; i < 2; ++i) {
      put_indent(fact_level);
      put(sides[i]);
      put_word(words[i]);
      put(", ");
      put_length(strlen(words[i]));
      put(".\n");
    }
    return;
  }
  if (word_is(op, "-nt") || word_is(op, "-ot") || word_is(op, "-ef")) {
    int identity = word_is(op, "-ef");
    const event* a = find_event(p, event_lookup, 0);
    const event* c = find_event(p, event_lookup, 1);
    if ((a != nullptr && a->value != 0) || (c != nullptr && c->value != 0))
      put_verdict(l, "a file cannot be looked up, and then the comparison is false");
    else if (identity)
      put_verdict(l, p.value ? "the same file: the same device and inode" : "not the same file");
    else if (a != nullptr && c != nullptr)
      put_times_verdict(l, left, right, *a, *c);
    else
      end_header(l);
    // In brief the verdict is the reason: only a lookup that failed is
    // shown, since it decided.
    const int shows = identity ? show_identity : show_mtime;
    if (a != nullptr && (!run.brief || a->value != 0)) put_lookup(*a, shows, fact_level);
    if (c != nullptr && (!run.brief || c->value != 0)) put_lookup(*c, shows, fact_level);
    if (run.brief) return;
    if (a != nullptr && a->value != 0) {
      put_indent(fact_level);
      put("The right file, ");
      put_word(right);
      put(", is not looked up: the left one cannot be, and that alone makes the comparison false.\n");
    }
    return;
  }
  const event* left_value = find_event(p, event_integer, 0);
  const event* right_value = find_event(p, event_integer, 1);
  if (left_value != nullptr && right_value != nullptr) put_relation(op, *left_value, *right_value);
  end_header(l);
  if (left_value != nullptr) put_integer(run, *left_value, b.index);
  if (right_value != nullptr) put_integer(run, *right_value, b.other);
}

}  // namespace

void put_primary(const run_view& run, const primary& p) {
  put_indent(1);
  put_char('[');
  put_unsigned(static_cast<unsigned>(p.number));
  put("] ");
  const event* b = find_event(p, event_binary);
  int end = p.end;
  if (end < 0) end = b != nullptr ? b->other + 1 : p.start + 1;  // what it had taken when it stopped
  put_words(run.words, p.start, end);
  if (p.end < 0) {
    put(": not finished: the diagnostic below ended the run.\n");
    return;
  }
  put(": ");
  put_truth(p.value);
  const line l = {run, p};
  const char* first = run.words[p.start];
  if (b != nullptr) return put_binary(l, *b);
  if (is_lone_word(p))
    return put_verdict(l, first[0] != '\0' ? "a word that is not empty" : "the empty word");
  char letter = first[1];
  if (letter == 't') return put_terminal(l);
  if (letter == 'n' || letter == 'z') return put_string_check(l, letter);
  put_file_check(l, letter);
}

const event* find_event(const primary& p, int kind, int nth) {
  for (const event* e = p.first; e < p.last; ++e)
    if (e->kind == kind && nth-- == 0) return e;
  return nullptr;
}

int is_lone_word(const primary& p) {
  return p.end - p.start == 1 && find_event(p, event_terminal) == nullptr;
}

const event* next_primary(const event* from, int number, primary* p) {
  const event* end = run_log.events + run_log.count;
  const event* e = from;
  while (e < end && e->kind != event_word && e->kind != event_primary_start) ++e;
  if (e == end) return nullptr;
  *p = {number, e->index, e->index + 1, e->value, e + 1, e + 1};
  if (e->kind == event_word) return e + 1;
  const event* stop = e + 1;
  while (stop < end && stop->kind != event_primary_end) ++stop;
  p->last = stop;
  if (stop == end) {
    p->end = -1;
    p->value = 0;
    return end;
  }
  p->end = stop->index;
  p->value = stop->value;
  return stop + 1;
}

void put_primaries(const run_view& run) {
  primary p;
  const event* e = run_log.events;
  for (int number = 1; (e = next_primary(e, number, &p)) != nullptr; ++number) {
    if (number == 1) put("Primaries:\n");
    put_primary(run, p);
  }
}
