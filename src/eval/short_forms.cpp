// Short forms by argument count. They decide some lists differently from
// the grammar: "( = )" compares two strings, and "! a -a b" negates the
// whole of "a -a b".
#include "eval/short_forms.h"

#include "base/arguments.h"
#include "base/report.h"
#include "base/trace.h"
#include "eval/grammar.h"
#include "eval/operators.h"
#include "predicates/binary.h"

static int eval_two_args() {  // the last two words of the list
  const char* first = arg_list[arg_pos];
  if (word_is(first, "!")) {
    int empty = arg_list[arg_pos + 1][0] == '\0';
    trace_rule(rule_two_not);
    trace_word(arg_pos + 1, !empty);
    arg_pos += 2;
    return empty;
  }
  if (is_dash_letter(first)) {
    trace_rule(rule_two_unary);
    trace_primary_start();
    int value = eval_dash_word();
    trace_primary_end(value);
    return value;
  }
  trace_expected(expected_two_words, arg_pos);
  missing_argument();  // "-" alone lands here too
}

static int eval_three_args() {  // the last three words of the list
  const char* first = arg_list[arg_pos];
  const char* middle = arg_list[arg_pos + 1];
  if (word_is(first, "!")) {
    trace_rule(rule_three_not);
    ++arg_pos;
    return !eval_two_args();
  }
  if (is_binary_operator(middle)) {
    trace_rule(rule_three_binary);
    trace_primary_start();
    int result = eval_binary();
    trace_primary_end(result);
    arg_pos = arg_count;
    return result;
  }
  if (word_is(middle, "-a") || word_is(middle, "-o")) {
    trace_rule(rule_three_connective);
    return eval_expr();
  }
  if (first[0] == '(') {  // only the first byte counts here
    trace_rule(rule_three_paren);
    return eval_expr();
  }
  trace_expected(expected_binary_operator, arg_pos + 1);
  syntax_error("%s: binary operator expected\n", middle);
}

int eval_by_count() {
  int result = 0;
  switch (arg_count - 1) {
    case 0: break;
    case 1:
      result = arg_list[arg_pos][0] != '\0';
      trace_rule(rule_one_word);
      trace_word(arg_pos, result);
      break;
    case 2: result = eval_two_args(); break;
    case 3: return eval_three_args();
    case 4:
      if (!word_is(arg_list[arg_pos], "!")) {
        trace_rule(rule_grammar);
        return eval_expr();
      }
      trace_rule(rule_four_not);
      ++arg_pos;
      return !eval_three_args();
    default: trace_rule(rule_grammar); return eval_expr();
  }
  arg_pos = arg_count;  // one and two words: whatever was consumed
  return result;
}
