// The expression grammar over the shared cursor. It reads words strictly
// left to right, evaluates every operand (no short-circuit: every lookup is
// made and every syntax error reported), and keeps its nesting in a stack of
// one byte per open parenthesis rather than on the call stack, so that any
// expression the kernel can pass evaluates in linear time without running
// out of stack.
#include "eval/grammar.h"

#include <stdlib.h>
#include <string.h>

#include "base/arguments.h"
#include "base/report.h"
#include "eval/operators.h"
#include "predicates/binary.h"
#include "predicates/unary.h"

namespace {

// What an open parenthesis must restore when it closes: the enclosing
// expression's or-value and and-value so far, and whether an odd run of
// "!" stood before the "(".
enum : unsigned char { saved_or = 1, saved_and = 2, saved_negate = 4 };

// The slots live for the whole process: nothing needs freeing on the way
// out, also when a diagnostic ends the run in the middle of a nesting.
// The inline 1 KiB takes any nesting up to 1,024 deep without a heap block,
// whose first allocation costs system calls and mappings of its own, and
// still fits into the one page of writable data the program has anyway.
unsigned char inline_slots[1024];
unsigned char* slots = inline_slots;
int capacity = sizeof inline_slots;

// Every level consumed a "(" word, so arg_count slots always suffice: a
// nesting deeper than the inline slots takes one heap block of that size.
void reserve_slot(int depth) {
  if (depth < capacity) return;
  int wanted = arg_count > 2 * capacity ? arg_count : 2 * capacity;
  void* wide = slots == inline_slots ? malloc(static_cast<size_t>(wanted))
                                     : realloc(slots, static_cast<size_t>(wanted));
  if (wide == nullptr) memory_exhausted();
  if (slots == inline_slots) memcpy(wide, inline_slots, sizeof inline_slots);
  slots = static_cast<unsigned char*>(wide);
  capacity = wanted;
}

// The grammar's keywords, told apart by one look at the word's bytes: the
// loop below asks this for nearly every word, so it avoids string calls.
enum keyword { no_keyword, keyword_not, keyword_open, keyword_close, keyword_and, keyword_or };

[[gnu::always_inline]] inline keyword keyword_of(const char* word) {
  switch (word[0]) {
    case '!': return word[1] == '\0' ? keyword_not : no_keyword;
    case '(': return word[1] == '\0' ? keyword_open : no_keyword;
    case ')': return word[1] == '\0' ? keyword_close : no_keyword;
    case '-':
      if (word[1] == '\0' || word[2] != '\0') return no_keyword;
      return word[1] == 'a' ? keyword_and : word[1] == 'o' ? keyword_or : no_keyword;
    default: return no_keyword;
  }
}

keyword keyword_at_cursor() { return arg_pos < arg_count ? keyword_of(arg_list[arg_pos]) : no_keyword; }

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
  if (keyword_of(arg_list[arg_pos]) != keyword_close)
    syntax_error("')' expected, found %s\n", arg_list[arg_pos]);
  ++arg_pos;
}

}  // namespace

// Or-values and and-values combine associatively, so the right-nested
// grouping of "-a" and "-o" reduces to two accumulators per level: a term
// is AND-ed into and_value, and each "-o" (or the end of the expression)
// folds and_value into or_value.
int eval_expr() {
  int depth = 0;  // open parentheses
  int or_value = 0;
  int and_value = 1;
  for (;;) {
    need_word();  // a term starts here: behind "-a", "-o", "(" or at the start
    int negate = 0;
    keyword word = keyword_of(arg_list[arg_pos]);
    while (word == keyword_not) {
      ++arg_pos;
      need_word();
      negate ^= 1;
      word = keyword_of(arg_list[arg_pos]);
    }
    if (word == keyword_open) {
      ++arg_pos;
      need_word();
      reserve_slot(depth);
      slots[depth++] = static_cast<unsigned char>((or_value ? saved_or : 0) | (and_value ? saved_and : 0) |
                                                  (negate ? saved_negate : 0));
      or_value = 0;
      and_value = 1;
      continue;
    }
    int term = eval_primary() ^ negate;
    for (;;) {  // behind a term: go on with the next one, or close groups
      and_value &= term;
      keyword next = keyword_at_cursor();
      if (next == keyword_and) break;
      or_value |= and_value;
      and_value = 1;
      if (next == keyword_or) break;
      if (depth == 0) return or_value;
      expect_close();
      unsigned char saved = slots[--depth];
      term = or_value ^ ((saved & saved_negate) ? 1 : 0);
      or_value = (saved & saved_or) ? 1 : 0;
      and_value = (saved & saved_and) ? 1 : 0;
    }
    ++arg_pos;  // the "-a" or "-o"
  }
}
