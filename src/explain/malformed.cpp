// A malformed expression: the diagnostic as cond wrote it, the words with a
// mark under the one where the reader stopped, what it wanted there, and a
// hint for the two malformed tests that real scripts make most.
#include <string.h>

#include "base/trace.h"
#include "base/words.h"
#include "eval/operators.h"
#include "explain/sections.h"
#include "explain/text.h"

namespace {

const char* const expectations[] = {
    "a term: a primary, \"!\" or \"(\"; the words ended before it",
    "the operand of the unary operator; the words ended before it",
    "\")\", to close the group",
    "a unary operator: \"-\" and one of the letters abcdefgkLhprsStuwxOGnz",
    "a binary operator (=, !=, -eq, -ne, -lt, -le, -gt, -ge, -nt, -ot, -ef) with its right operand behind it",
    "a file name: -nt, -ot and -ef take no \"-l\"",
    "\"]\" as the last word",
    "the end of the words: the expression was complete before this word",
    "\"!\" or a unary operator as the first of two words",
};
const char integer_expectation[] =
    "an integer: an optional sign and decimal digits, blanks around them allowed";

// Where an integer operand was rejected: the left one when none of the
// comparison's operands was accepted yet, else the right one.
int rejected_integer(const event* diagnostic) {
  const event* binary = nullptr;
  int accepted = 0;
  for (const event* e = run_log.events; e < diagnostic; ++e) {
    if (e->kind == event_binary) binary = e, accepted = 0;
    if (e->kind == event_integer) ++accepted;
  }
  if (binary == nullptr) return -1;
  return accepted == 0 ? binary->index : binary->other;
}

// The diagnostic line, with its argument shown as a word is shown.
void put_message(const run_view& run, const event& d) {
  put(run.words[0]);
  put(": ");
  const char* format = d.text;
  const char* conversion = strstr(format, "%s");
  if (conversion != nullptr) {
    put_bytes(format, static_cast<size_t>(conversion - format));
    put_escaped(d.argument != nullptr ? d.argument : "");
    format = conversion + 2;
  }
  size_t n = strlen(format);
  put_bytes(format, n > 0 && format[n - 1] == '\n' ? n - 1 : n);
}

// The words around index, at most `around` on either side, and a "^" under
// the one at index (behind the last when index is past them).
void put_mark(const run_view& run, int index) {
  const int around = 8;
  int first = word_is(run.words[0], "[") ? 0 : 1;
  int from = index - around > first ? index - around : first;
  int to = index + around + 1 < run.count ? index + around + 1 : run.count;
  size_t column = 0;
  put_indent(1);
  if (from > first) {
    put("... ");
    column += 4;
  }
  for (int i = from; i < to; ++i) {
    if (i < index) column += word_width(run.words[i]) + 1;
    put_word(run.words[i]);
    if (i + 1 < to) put_char(' ');
  }
  if (to < run.count) put(" ...");
  put_char('\n');
  put_indent(1);
  for (size_t i = 0; i < column; ++i) put_char(' ');
  put(index >= run.count ? "^ the words end here\n" : "^\n");
}

// "==", which cond does not have, where the reading stopped; and three
// words led by "!", which the short forms read as "!" and a test of two
// words, where the script meant to compare the string "!" (test "$1" = "!"
// with $1 "!"). Only the second is seen by its rule, not its words.
void put_hints(const run_view& run, const event* diagnostic, int index) {
  if (index >= 0 && index < run.count && word_is(run.words[index], "==")) {
    put_indent(1);
    put("Hint: strings are compared with =, not ==: write = here.\n");
  }
  for (const event* e = run_log.events; e < diagnostic; ++e) {
    if (e->kind != event_rule || e->value != rule_three_not) continue;
    // Only where the words look like a comparison of "!": an operator
    // between them (`! -t -t` is no comparison, and gets no hint).
    if (e->index + 1 >= run.count || !is_binary_operator(run.words[e->index + 1])) return;
    const char* op = run.words[e->index + 1];
    put_indent(1);
    put("Hint: three words that begin with \"!\" are read as \"!\" before a test of two words, not as a "
        "comparison of the string \"!\"; to compare strings that may be \"!\", put a letter before both: ");
    put(run.words[0]);
    put(" \"x$a\" ");
    put_escaped(op);
    put(" \"x$b\"");
    if (word_is(run.words[0], "[")) put(" ]");
    put(".\n");
    return;
  }
}

}  // namespace

void put_malformed(const run_view& run) {
  const event* d = run.diagnostic;
  if (d == nullptr) return;
  const event* expected = nullptr;
  for (const event* e = run_log.events; e < d; ++e)
    if (e->kind == event_expected) expected = e;
  put("Malformed: ");
  put_message(run, *d);
  put_char('\n');
  int index = -1;
  const char* wanted = nullptr;
  if (expected != nullptr) {
    index = expected->index;
    wanted = expectations[expected->value];
  } else if (strstr(d->text, "integer expression expected") == d->text) {
    index = rejected_integer(d);
    wanted = integer_expectation;
  } else {
    put_indent(1);
    put("The system had no memory for the nesting of the groups or for the list of groups.\n");
    return;
  }
  if (index >= 0) put_mark(run, index);
  put_indent(1);
  put("Expected there: ");
  put(wanted);
  put(".\n");
  put_hints(run, d, index);
}
