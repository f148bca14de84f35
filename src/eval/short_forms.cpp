// Short forms by argument count. They decide some lists differently from
// the grammar: "( = )" compares two strings, and "! a -a b" negates the
// whole of "a -a b".
#include "eval/short_forms.h"

#include "base/arguments.h"
#include "base/report.h"
#include "eval/grammar.h"
#include "eval/operators.h"
#include "predicates/binary.h"

static int eval_two_args() {  // the last two words of the list
  const char* first = arg_list[arg_pos];
  if (word_is(first, "!")) {
    int empty = arg_list[arg_pos + 1][0] == '\0';
    arg_pos += 2;
    return empty;
  }
  if (is_dash_letter(first)) return eval_dash_word();
  missing_argument();  // "-" alone lands here too
}

static int eval_three_args() {  // the last three words of the list
  const char* first = arg_list[arg_pos];
  const char* middle = arg_list[arg_pos + 1];
  if (word_is(first, "!")) {
    ++arg_pos;
    return !eval_two_args();
  }
  if (is_binary_operator(middle)) {
    int result = eval_binary();
    arg_pos = arg_count;
    return result;
  }
  if (word_is(middle, "-a") || word_is(middle, "-o")) return eval_expr();
  if (first[0] == '(') return eval_expr();  // only the first byte counts here
  syntax_error("%s: binary operator expected\n", middle);
}

int eval_by_count() {
  int result = 0;
  switch (arg_count - 1) {
    case 0: break;
    case 1: result = arg_list[arg_pos][0] != '\0'; break;
    case 2: result = eval_two_args(); break;
    case 3: return eval_three_args();
    case 4:
      if (!word_is(arg_list[arg_pos], "!")) return eval_expr();
      ++arg_pos;
      return !eval_three_args();
    default: return eval_expr();
  }
  arg_pos = arg_count;  // one and two words: whatever was consumed
  return result;
}
