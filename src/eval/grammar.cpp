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
#include "base/trace.h"
#include "eval/operators.h"
#include "predicates/binary.h"
#include "predicates/unary.h"

namespace {

// What an open parenthesis must restore when it closes: the enclosing
// expression's or-value and and-value so far, and whether an odd run of
// "!" stood before the "(".
enum : unsigned char { saved_or = 1, saved_and = 2, saved_negate = 4 };

// The slots outlive the run: nothing needs freeing on the way out, also
// when a diagnostic ends the run in the middle of a nesting; a host that
// outlives many runs gives a heap block back after each
// (release_nesting_slots).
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
enum keyword : unsigned char {
  no_keyword,
  keyword_not,
  keyword_open,
  keyword_close,
  keyword_and,
  keyword_or
};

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
  if (arg_pos >= arg_count) {
    trace_expected(expected_term, arg_pos);
    missing_argument();
  }
}

// A term that is neither a negation nor a parenthesis. The binary forms
// come first, so "-f = x" compares strings rather than testing a file.
int primary_value() {
  const char* word = arg_list[arg_pos];
  if (words_left() >= 3 && is_binary_operator(arg_list[arg_pos + 1])) return eval_binary();
  if (words_left() >= 4 && word_is(word, "-l") && is_binary_operator(arg_list[arg_pos + 2]))
    return eval_binary();
  if (is_dash_letter(word)) return eval_dash_word();
  ++arg_pos;  // a single word, "-" and ")" included
  return word[0] != '\0';
}

int eval_primary() {
  trace_primary_start();
  int value = primary_value();
  trace_primary_end(value);
  return value;
}

// The closing ")" of a group. When the content used up every word, the
// bracket form finds its "]" there; the plain form has no word to show.
void expect_close() {
  if (arg_pos >= arg_count) {
    trace_expected(expected_close, arg_count);
    if (arg_list[arg_count] == nullptr) missing_argument();
    syntax_error("')' expected, found %s\n", arg_list[arg_count]);
  }
  if (keyword_of(arg_list[arg_pos]) != keyword_close) {
    trace_expected(expected_close, arg_pos);
    syntax_error("')' expected, found %s\n", arg_list[arg_pos]);
  }
  ++arg_pos;
}

}  // namespace

void release_nesting_slots() {
  if (slots != inline_slots) free(slots);
  slots = inline_slots;
  capacity = sizeof inline_slots;
}

int eval_dash_word() {
  const char* word = arg_list[arg_pos];
  if (is_unary_operator(static_cast<unsigned char>(word[1]))) return eval_unary();
  trace_expected(expected_unary_operator, arg_pos);
  syntax_error("%s: unary operator expected\n", word);
}

// The rules of grammar.h as one loop. A recursive descent over them calls
// expression -> and-level -> term and back; the loop is those frames
// merged, which works because only one kind of call can pile up: a group's
// term calls expression again and must come back to the ")" and to the
// level that the "(" interrupted. That return is what a slot holds. The
// term behind a run of "!" leaves only the run's parity pending. "-a" and
// "-o" need no frame: every operand is evaluated and AND and OR are
// associative, so a chain, however it nests, is a running value.
//
// Invariant, at the top of either loop, for the innermost open level (the
// content of the last unclosed "(", or the whole expression at depth 0):
//   or_value   the OR of its and-levels already ended (0: none yet);
//   and_value  the AND of the complete terms of its current and-level
//              (1: none yet);
//   slots[i]   for i < depth: or_value and and_value of the level that the
//              (i+1)-th unclosed "(" interrupted, as they stood at that
//              "(", and the parity of the "!" run in front of it.
// At the top of the outer loop a term starts; at the top of the inner
// loop a term has just ended with the value `term`, not yet AND-ed in.
//
// Same order of words, hence the same first diagnostic: at each word the
// loop makes the checks that the recursion makes there, in its order. A
// term start needs a word (the checks at the start of an expression and
// behind "(" are this one). "!" is consumed and needs a word behind it.
// "(" is consumed, needs a word and opens a level, as the call of the
// expression rule would. Anything else is a primary, with the term rule's
// own look-ahead (eval_primary). Behind a term, "-a" continues the
// and-level, "-o" ends it and starts the next, and any other word, or
// none, ends the level: at depth 0 the expression returns and leaves the
// word to its caller; in a group the ")" is required right there, and the
// group's value, negated by its parity, is the term behind which the
// restored level goes on. So every primary is evaluated, and every missing
// word or ")" found, at the same cursor and in the same order as by the
// recursion.
int eval_expr() {
  int depth = 0;  // open parentheses
  int or_value = 0;
  int and_value = 1;
  for (;;) {
    need_word();  // a term starts here: behind "-a", "-o", "(" or at the start
    int negate = 0;
    keyword word = keyword_of(arg_list[arg_pos]);
    while (word == keyword_not) {
      trace_keyword();
      ++arg_pos;
      need_word();
      negate ^= 1;
      word = keyword_of(arg_list[arg_pos]);
    }
    if (word == keyword_open) {
      trace_keyword();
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
      trace_group_closed(or_value);
      unsigned char saved = slots[--depth];
      term = or_value ^ ((saved & saved_negate) ? 1 : 0);
      or_value = (saved & saved_or) ? 1 : 0;
      and_value = (saved & saved_and) ? 1 : 0;
    }
    trace_keyword();
    ++arg_pos;  // the "-a" or "-o"
  }
}
