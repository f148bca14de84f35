// Each primary the run evaluated, in order: its words, its value and the
// facts that decided it (primaries.h).
#include "explain/primaries.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "base/words.h"
#include "explain/facts.h"
#include "explain/sections.h"
#include "explain/text.h"

namespace {

const int fact_level = 2;

void put_length(size_t n) {
  put_unsigned(n);
  put(n == 1 ? " byte" : " bytes");
}

const event* find_event(const primary& p, int kind, int nth = 0) {
  for (const event* e = p.first; e < p.last; ++e)
    if (e->kind == kind && nth-- == 0) return e;
  return nullptr;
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

void put_verdict(const char* text) {
  put(", ");
  put(text);
  put(".\n");
}

void put_string_check(const run_view& run, const primary& p, char letter) {
  const char* operand = run.words[p.start + 1];
  size_t n = strlen(operand);
  put_verdict(n > 0 ? "the string is not empty" : "the string is empty");
  put_indent(fact_level);
  put_word(operand);
  put(letter == 'n' ? " (-n: true when not empty): " : " (-z: true when empty): ");
  put_length(n);
  put(".\n");
}

void put_terminal(const primary& p) {
  const event* t = find_event(p, event_terminal);
  if (t == nullptr) return put_verdict("not decided");
  if (t->number < 0) return put_verdict("the word names no descriptor that could be open");
  put(", descriptor ");
  put_unsigned(static_cast<unsigned>(t->number));
  if (p.end - p.start == 1) put(" (standard output: no integer word follows)");
  if (t->value == 1)
    put(" is open on a terminal.\n");
  else if (t->error == EBADF)
    put(" is not open.\n");
  else
    put(" is open, but not on a terminal.\n");
}

void put_file_check(const primary& p, char letter) {
  const event* lookup = find_event(p, event_lookup);
  const file_test* test = nullptr;
  for (const file_test& t : file_tests)
    if (t.letter == letter) test = &t;
  if (lookup == nullptr || test == nullptr) return put_verdict("not decided");
  if (lookup->value != 0 || !lookup->looked_up)
    put_verdict("the file cannot be looked up");
  else if (p.value || test->fails[0] != '\0')
    put_verdict(p.value ? test->holds : test->fails);
  else
    put(".\n");
  put_lookup(*lookup, 0, fact_level);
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

void put_integer(const run_view& run, const event& value, int word) {
  put_indent(fact_level);
  put(value.value == 0 ? "Left: " : "Right: ");
  if (value.negative) put_char('-');
  if (value.length == 0)
    put_char('0');
  else
    put_bytes(integer_digits(value), value.length);
  if (value.number) {
    put(", the length of ");
    put_word(run.words[word]);
  } else {
    put(", from the word ");
    put_word(run.words[word]);
  }
  put(".\n");
}

void put_binary(const run_view& run, const primary& p, const event& b) {
  const char* op = run.words[b.number];
  const char* left = run.words[b.index];
  const char* right = run.words[b.other];
  if (word_is(op, "=") || word_is(op, "!=")) {
    put_verdict(strcmp(left, right) == 0 ? "the strings are equal" : "the strings differ");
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
      put_verdict("a file cannot be looked up, and then the comparison is false");
    else if (identity)
      put_verdict(p.value ? "the same file: the same device and inode" : "not the same file");
    else
      put_verdict(p.value ? "by the modification times" : "not by the modification times");
    if (a != nullptr) put_lookup(*a, identity ? show_identity : show_mtime, fact_level);
    if (c != nullptr) put_lookup(*c, identity ? show_identity : show_mtime, fact_level);
    if (a != nullptr && a->value != 0) {
      put_indent(fact_level);
      put_word(right);
      put(" is not looked up: the left file decided.\n");
    }
    return;
  }
  put(".\n");  // an integer comparison
  const event* l = find_event(p, event_integer, 0);
  const event* r = find_event(p, event_integer, 1);
  if (l != nullptr) put_integer(run, *l, b.index);
  if (r != nullptr) put_integer(run, *r, b.other);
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
  const char* first = run.words[p.start];
  if (b != nullptr) return put_binary(run, p, *b);
  // One word is a string unless the grammar took it for "-t" alone, which
  // examines standard output: only that reading records a terminal event.
  if (p.end - p.start == 1 && find_event(p, event_terminal) == nullptr) {
    size_t n = strlen(first);
    put_verdict(n > 0 ? "a word that is not empty" : "the empty word");
    return;
  }
  char letter = first[1];
  if (letter == 't') return put_terminal(p);
  if (letter == 'n' || letter == 'z') return put_string_check(run, p, letter);
  put_file_check(p, letter);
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

int primary_numbered(int number, primary* p) {
  const event* e = run_log.events;
  for (int n = 1; (e = next_primary(e, n, p)) != nullptr; ++n)
    if (n == number) return 0;
  return -1;
}

void put_primaries(const run_view& run) {
  primary p;
  const event* e = run_log.events;
  for (int number = 1; (e = next_primary(e, number, &p)) != nullptr; ++number) {
    if (number == 1) put("Primaries:\n");
    put_primary(run, p);
  }
}
