// A malformed expression: the diagnostic as cond wrote it, the words with a
// mark under the one where the reader stopped, what it wanted there, and a
// hint for the two malformed tests that real scripts make most.
#include <stdlib.h>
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

// The kinds of comparison, for what a hint can offer in place of one.
enum operator_kind { strings, integers, files };

int kind_of(const char* op) {
  if (word_is(op, "=") || word_is(op, "!=") || word_is(op, "==")) return strings;
  return word_is(op, "-nt") || word_is(op, "-ot") || word_is(op, "-ef") ? files : integers;
}

// The last three words read by the rule of three words as "!" before a
// test of two, where they look like a comparison of the word "!": an
// operator between them, or "==" (`! -t -t` is no comparison, and gets no
// hint). The rule's event, or null.
const event* negated_comparison(const run_view& run, const event* diagnostic) {
  for (const event* e = run_log.events; e < diagnostic; ++e) {
    if (e->kind != event_rule || e->value != rule_three_not) continue;
    if (e->index + 2 >= end_of_expression(run)) return nullptr;
    const char* op = run.words[e->index + 1];
    return is_binary_operator(op) || word_is(op, "==") ? e : nullptr;
  }
  return nullptr;
}

// Whether the words with "=" in place of the "==" at index are read
// without a diagnostic, asked of cond's layers (reads_without_diagnostic):
// what follows the "==" was never read, so nothing else can tell.
int well_formed_with_equals(const run_view& run, int index) {
  char** words = static_cast<char**>(malloc(sizeof(char*) * (static_cast<size_t>(run.count) + 1)));
  if (words == nullptr) return 0;  // no hint rather than one unchecked
  char equals[] = "=";
  for (int i = 0; i < run.count; ++i) words[i] = run.words[i];
  words[index] = equals;
  words[run.count] = nullptr;
  const int well_formed = reads_without_diagnostic(run.count, words);
  free(words);
  return well_formed;
}

// The start of a form: the name, and the "!" of four words whose last
// three the hint is about.
void put_form_start(const run_view& run, const event& rule) {
  put(run.words[0]);
  if (rule.index == 2) put(" !");
}

void put_form_end(const run_view& run) {
  if (word_is(run.words[0], "[")) put(" ]");
  put(".\n");
}

// Three words that begin with "!", which the short forms read as "!" and
// a test of two words, where the script meant a comparison with the word
// "!" on the left (test "$1" = "!" with $1 "!"). What can take its place
// depends on the comparison: strings with a letter before both, a file by
// another name for it, and an integer not at all. The forms name the
// words the script meant as "$a" and "$b".
void put_negation_hint(const run_view& run, const event& rule, int after_equals_hint) {
  const char* op = run.words[rule.index + 1];
  const int kind = kind_of(op);
  put_indent(1);
  put("Hint: ");
  if (after_equals_hint) put("even with = there, ");
  put(rule.index == 2 ? "the last three words, led by the second \"!\","
                      : "three words that begin with \"!\"");
  put(" are read as \"!\" before a test of two words, not as a comparison of ");
  put(kind == strings ? "the string \"!\"" : kind == files ? "the file \"!\"" : "\"!\"");
  if (kind == integers) {
    put("; but ");
    put(op);
    put(" compares integers, and \"!\" is none: put an integer before ");
    put(op);
    put(".\n");
    return;
  }
  if (kind == strings) {
    put("; to compare strings that may be \"!\", put a letter before both: ");
    put_form_start(run, rule);
    put(" \"x$a\" ");
    put(word_is(op, "==") ? "=" : op);
    put(" \"x$b\"");
  } else {
    put("; a file named \"!\" is compared by another name for it: ");
    put_form_start(run, rule);
    put(" ./! ");
    put(op);
    put(" \"$b\"");
  }
  put_form_end(run);
}

// Hints for the two malformed tests that real scripts make most: "==",
// which cond does not have, where the reading stopped; and a comparison
// with "!" on its left in three words. Every form a hint offers is well
// formed, and compares what the words meant: "write = here" only where
// the words then read whole, or where the hint on "!" follows it.
void put_hints(const run_view& run, const event* diagnostic, int index) {
  const event* negation = negated_comparison(run, diagnostic);
  const int at_equals = index >= 1 && index < end_of_expression(run) && word_is(run.words[index], "==");
  const int negated_equals = at_equals && negation != nullptr && negation->index + 1 == index;
  const int equals_hint = at_equals && (negated_equals || well_formed_with_equals(run, index));
  if (equals_hint) {
    put_indent(1);
    put("Hint: strings are compared with =, not ==: write = here.\n");
  }
  if (negation != nullptr) put_negation_hint(run, *negation, negated_equals);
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
