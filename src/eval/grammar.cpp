// The expression grammar over the shared cursor. It reads words strictly
// left to right, evaluates every operand (no short-circuit: every lookup is
// made and every syntax error reported), and keeps its nesting in a stack of
// one byte per open parenthesis rather than on the call stack, so that any
// expression the kernel can pass evaluates in linear time without running
// out of stack.
#include "eval/grammar.h"

#include <cstdlib>
#include <cstring>

#include "eval/arguments.h"
#include "eval/operators.h"
#include "invocation/diagnostics.h"
#include "predicates/binary.h"
#include "predicates/unary.h"

namespace {

// What an open parenthesis must restore when it closes: the enclosing
// expression's or-value and and-value so far, and whether an odd run of
// "!" stood before the "(".
enum : unsigned char { saved_or = 1, saved_and = 2, saved_negate = 4 };

struct group_stack {
  unsigned char inline_slots[64];  // enough for every ordinary expression
  unsigned char* slots = inline_slots;
  int depth = 0;
  int capacity = sizeof inline_slots;

  ~group_stack() {
    if (slots != inline_slots) std::free(slots);
  }

  void push(unsigned char state) {
    if (depth == capacity) grow();
    slots[depth++] = state;
  }
  unsigned char pop() { return slots[--depth]; }

  // Every level consumed a "(" word, so arg_count slots always suffice:
  // one allocation, made only for a nesting deeper than the inline slots.
  void grow() {
    auto* wide = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(arg_count)));
    if (wide == nullptr) syntax_error("memory exhausted\n", nullptr);
    std::memcpy(wide, slots, static_cast<size_t>(depth));
    slots = wide;
    capacity = arg_count;
  }
};

int at_word(const char* keyword) { return arg_pos < arg_count && word_is(arg_list[arg_pos], keyword); }

void need_word() {
  if (arg_pos >= arg_count) missing_argument();
}

// A term that is neither a negation nor a parenthesis. The binary forms
// come first, so "-f = x" compares strings rather than testing a file.
int eval_primary() {
  const char* word = arg_list[arg_pos];
  if (words_left() >= 3 && is_binary_operator(arg_list[arg_pos + 1])) return eval_binary();
  if (words_left() >= 4 && word_is(word, "-l") && is_binary_operator(arg_list[arg_pos + 2]))
    return eval_binary();
  if (is_dash_letter(word)) {
    if (is_unary_operator(static_cast<unsigned char>(word[1]))) return eval_unary();
    syntax_error("%s: unary operator expected\n", word);
  }
  ++arg_pos;  // a single word, "-" and ")" included
  return word[0] != '\0';
}

// The closing ")" of a group. When the content used up every word, the
// bracket form finds its "]" there; the plain form has no word to show.
void expect_close() {
  if (arg_pos >= arg_count) {
    if (arg_list[arg_count] == nullptr) missing_argument();
    syntax_error("')' expected, found %s\n", arg_list[arg_count]);
  }
  if (!word_is(arg_list[arg_pos], ")")) syntax_error("')' expected, found %s\n", arg_list[arg_pos]);
  ++arg_pos;
}

}  // namespace

// Or-values and and-values combine associatively, so the right-nested
// grouping of "-a" and "-o" reduces to two accumulators per level: a term
// is AND-ed into and_value, and each "-o" (or the end of the expression)
// folds and_value into or_value.
int eval_expr() {
  need_word();
  group_stack groups;
  int or_value = 0;
  int and_value = 1;
  for (;;) {
    need_word();  // a term starts here: behind "-a", "-o", "(" or at the start
    int negate = 0;
    while (word_is(arg_list[arg_pos], "!")) {
      ++arg_pos;
      need_word();
      negate ^= 1;
    }
    if (word_is(arg_list[arg_pos], "(")) {
      ++arg_pos;
      need_word();
      groups.push(static_cast<unsigned char>((or_value ? saved_or : 0) | (and_value ? saved_and : 0) |
                                             (negate ? saved_negate : 0)));
      or_value = 0;
      and_value = 1;
      continue;
    }
    int term = eval_primary() ^ negate;
    for (;;) {  // behind a term: go on with the next one, or close groups
      and_value &= term;
      if (at_word("-a")) break;
      or_value |= and_value;
      and_value = 1;
      if (at_word("-o")) break;
      if (groups.depth == 0) return or_value;
      expect_close();
      unsigned char saved = groups.pop();
      term = or_value ^ ((saved & saved_negate) ? 1 : 0);
      or_value = (saved & saved_or) ? 1 : 0;
      and_value = (saved & saved_and) ? 1 : 0;
    }
    ++arg_pos;  // the "-a" or "-o"
  }
}
