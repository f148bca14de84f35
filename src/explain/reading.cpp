// How the words were read: the form, the rule of each short form that took
// a part of the list, and the structure the grammar gave it.
#include "base/trace.h"
#include "base/words.h"
#include "eval/operators.h"
#include "explain/sections.h"
#include "explain/text.h"

namespace {

int is_bracket(const run_view& run) { return word_is(run.words[0], "["); }

// The number of expression words: in the bracket form without "[" and "]".
int expression_words(const run_view& run) { return run.count - 1 - (is_bracket(run) && run.count >= 3); }

void put_count(int n) {
  if (n <= 4) {
    const char* names[] = {"No words", "One word", "Two words", "Three words", "Four words"};
    put(names[n]);
    return;
  }
  put_unsigned(static_cast<unsigned>(n));
  put(" words, more than four");
}

// The index behind the primary that the rule event r starts, or -1 when
// the run ended before it did.
int end_of_primary_behind(const event* r) {
  for (const event* e = r + 1; e < run_log.events + run_log.count; ++e)
    if (e->kind == event_primary_end) return e->index;
  return -1;
}

// "-t" takes the second of two words only when it is an integer word;
// otherwise a list of two words ends behind "-t" all the same. (Behind a
// "!" of the short forms the word is left over, and reported.)
void put_dropped_word(const run_view& run, const event* r) {
  if (expression_words(run) != 2 || end_of_primary_behind(r) != r->index + 1) return;
  const char* second = run.words[r->index + 1];
  put_indent(1);
  put_word(run.words[r->index]);
  put(" takes the second word as its descriptor only when it is an integer word, and ");
  put_word(second);
  put(" is not one: ");
  put_word(run.words[r->index]);
  put(" examines standard output, and the rule of two words ignores ");
  put_word(second);
  put(".\n");
}

void put_rule(const run_view& run, const event* r) {
  const event& e = *r;
  put_indent(1);
  const char* middle = e.index + 1 < run.count ? run.words[e.index + 1] : "";
  switch (e.value) {
    case rule_empty: put("No expression words: an empty list is false."); break;
    case rule_bracket_short:
      put("\"[\" with at most one word behind it: false");
      // "[ ]": the one word is the closing bracket, which has nothing to close.
      if (run.count == 2 && word_is(run.words[1], "]"))
        put("; that word is the closing \"]\" here, with no expression words before it.");
      else
        put(", and that word is not checked for \"]\".");
      break;
    case rule_one_word: put("One word: true when it is not empty."); break;
    case rule_two_not: put("Two words, the first \"!\": true when the second is empty."); break;
    case rule_two_unary:
      put("Two words, the first \"-\" and one more byte: ");
      if (is_unary_operator(static_cast<unsigned char>(run.words[e.index][1]))) {
        put("the unary primary it names.");
      } else {
        put("a unary primary, but ");
        put_word(run.words[e.index]);
        put(" names none.");
      }
      break;
    case rule_three_not:
      put("Three words, the first \"!\": the negation of the other two, read as a list of two.");
      break;
    case rule_three_binary:
      put("Three words with the binary operator ");
      put_word(middle);
      // A first "-l" starts a length operand whatever follows it: the
      // comparison then wants its operator third, and a word behind that.
      if (word_is(run.words[e.index], "-l"))
        put(" in the middle: a comparison; but the first word -l starts a length operand, so the operator is "
            "looked for in third place.");
      else
        put(" in the middle: that comparison, whatever the other two are.");
      break;
    case rule_three_connective:
      put("Three words with ");
      put_word(middle);
      put(" in the middle: the full grammar reads them.");
      break;
    case rule_three_paren:
      put("Three words, the first beginning with \"(\": the full grammar reads them.");
      break;
    case rule_four_not:
      put("Four words, the first \"!\": the negation of the other three, read as a list of three.");
      break;
    case rule_grammar:
      put_count(expression_words(run));
      if (expression_words(run) == 4) put(", the first not \"!\"");
      put(": the full grammar reads them.");
      break;
    default: break;
  }
  put_char('\n');
  if (e.value == rule_two_unary) put_dropped_word(run, r);
}

// A short form of two or three words that has no reading for its words
// reports the error without recording a rule of its own: the expectation
// it records tells which one it was. The three-word form is the only reader that
// wants a binary operator outside a primary.
int put_short_form_failure() {
  const event* expected = nullptr;
  for (int i = 0; i < run_log.count; ++i) {
    const event& e = run_log.events[i];
    if (e.kind == event_primary_start) return 0;
    if (e.kind == event_expected) expected = &e;
  }
  if (expected == nullptr) return 0;
  if (expected->value == expected_two_words) {
    put_indent(1);
    put("Two words, the first neither \"!\" nor \"-\" and one more byte: the rule of two words has no "
        "reading for them and reports the error below.\n");
    return 1;
  }
  if (expected->value == expected_binary_operator) {
    put_indent(1);
    put("Three words, the first neither \"!\" nor beginning with \"(\", and no binary operator, \"-a\" or "
        "\"-o\" in the middle: the rule of three words has no reading for them and reports the error "
        "below.\n");
    return 1;
  }
  return 0;
}

void put_help_version(const run_view& run, const event& e) {
  put_indent(1);
  put("The sole word ");
  put_word(run.words[1]);
  put(e.value ? " asks for the version line" : " asks for the help text");
  put(": cond writes it on standard output and ends with status 0.\n");
}

void put_node(const tree* t, int n, int level, void* context) {
  const run_view& run = *static_cast<const run_view*>(context);
  const node& x = t->nodes[n];
  put_node_indent(1, level + 1);
  switch (x.kind) {
    case node_primary: {
      put_char('[');
      put_unsigned(static_cast<unsigned>(x.label));
      put("] ");
      put_words(run.words, x.start, x.end);
      break;
    }
    case node_not: put("! (not)"); break;
    case node_group: put("( ... ) (a group)"); break;
    case node_and: put("-a (and: true when every part is)"); break;
    case node_or: put("-o (or: true when any part is)"); break;
    default: break;
  }
  put_char('\n');
}

}  // namespace

void put_reading(const run_view& run) {
  int first = is_bracket(run) ? 0 : 1;
  put("Words:");
  if (run.count > first) put_char(' ');
  put_words(run.words, first, run.count);
  put("\nRead:\n");
  if (is_bracket(run) && run.count >= 3 && word_is(run.words[run.count - 1], "]")) {
    put_indent(1);
    put("The bracket form: the last word \"]\" closes it and takes no part.\n");
  }
  int rules = 0;
  for (int i = 0; i < run_log.count; ++i) {
    const event& e = run_log.events[i];
    if (e.kind == event_rule) put_rule(run, &e), ++rules;
    if (e.kind == event_help_version) put_help_version(run, e), ++rules;
  }
  rules += put_short_form_failure();
  if (rules == 0) {
    put_indent(1);
    put("No rule took the words: the diagnostic below came first.\n");
  }
  if (run.structure == nullptr || run.structure->root < 0) return;
  put_indent(1);
  put("Structure:\n");
  walk_tree(run.structure, put_node, const_cast<run_view*>(&run));
}
