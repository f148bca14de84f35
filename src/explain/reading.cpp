// How the words were read: the form, the rule of each short form that took
// a part of the list, and the structure the grammar gave it.
#include "base/text.h"
#include "base/trace.h"
#include "base/words.h"
#include "eval/operators.h"
#include "explain/primaries.h"
#include "explain/sections.h"

namespace {

int is_bracket(const run_view& run) { return word_is(run.words[0], "["); }

// The number of expression words: in the bracket form without "[" and "]".
int expression_words(const run_view& run) { return end_of_expression(run) - 1; }

void put_count(int n) {
  if (n <= 4) {
    const char* names[] = {"No words", "One word", "Two words", "Three words", "Four words"};
    put(names[n]);
    return;
  }
  put_unsigned(static_cast<unsigned>(n));
  put(" words, more than four");
}

int has_rule(int rule) {
  for (int i = 0; i < run_log.count; ++i)
    if (run_log.events[i].kind == event_rule && run_log.events[i].value == rule) return 1;
  return 0;
}

// "-t" takes the word behind it as its descriptor only when that is an
// integer word; otherwise it examines standard output and leaves the word
// to what reads on: the rule of two words ignores it, behind a "!" of the
// short forms it is left over, and the grammar reads it next. Said for
// each such "-t" of the run, by the words' places, since the two may be
// equal.
void put_left_words(const run_view& run) {
  primary p;
  const event* e = run_log.events;
  for (int number = 1; (e = next_primary(e, number, &p)) != nullptr; ++number) {
    if (p.end != p.start + 1 || p.end >= end_of_expression(run) || find_event(p, event_terminal) == nullptr)
      continue;
    put_indent(1);
    put("The ");
    put_ordinal(static_cast<unsigned>(p.start));
    put(" word, ");
    put_word(run.words[p.start]);
    put(", takes the ");
    put_ordinal(static_cast<unsigned>(p.end));
    put(" as its descriptor only when that is an integer word, and the ");
    put_ordinal(static_cast<unsigned>(p.end));
    put(", ");
    put_word(run.words[p.end]);
    put(", is not one: the ");
    put_ordinal(static_cast<unsigned>(p.start));
    put(" examines standard output, and ");
    if (expression_words(run) == 2) {
      put("the rule of two words ignores the ");
      put_ordinal(static_cast<unsigned>(p.end));
    } else {
      put("the ");
      put_ordinal(static_cast<unsigned>(p.end));
      put(has_rule(rule_three_not) ? " is left over" : " is read after it");
    }
    put(".\n");
  }
}

void put_rule(const run_view& run, const event& e) {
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
        put(" in the middle: a comparison, whose first word, -l, starts a length operand; its operator is "
            "then looked for in the third place.");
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
    put("Two words, the first neither \"!\" nor two bytes that begin with \"-\": the rule of two words has "
        "no reading for them and reports the error below.\n");
    return 1;
  }
  if (expected->value == expected_binary_operator) {
    put_indent(1);
    put("Three words with no binary operator, \"-a\" or \"-o\" in the middle: the rule of three words has no "
        "reading for them and reports the error below.\n");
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

int end_of_expression(const run_view& run) { return run.count - (is_bracket(run) && run.count >= 3); }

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
    if (e.kind == event_rule) put_rule(run, e), ++rules;
    if (e.kind == event_help_version) put_help_version(run, e), ++rules;
  }
  rules += put_short_form_failure();
  if (rules == 0) {
    put_indent(1);
    put("No rule took the words: the diagnostic below came first.\n");
  }
  put_left_words(run);
  if (run.structure == nullptr || run.structure->root < 0) return;
  put_indent(1);
  put("Structure:\n");
  walk_tree(run.structure, parents_first, put_node, const_cast<run_view*>(&run));
}
