// Binary primaries. Either operand may be "-l WORD", the length of WORD:
// integer comparisons use it, file comparisons reject it, and the string
// comparisons compare the word itself.
#include "predicates/binary.h"

#include <string.h>
#include <sys/stat.h>

#include "base/arguments.h"
#include "base/report.h"
#include "base/trace.h"
#include "base/words.h"
#include "predicates/file_status.h"
#include "predicates/integers.h"

namespace {

// Every operator compares its two operands into an order (less, equal,
// greater) and answers with the truth value it gives that order.
enum operand_kind : unsigned char { strings, integers, file_times, file_identity };

struct binary_operator {
  const char* word;
  operand_kind kind;
  int less, equal, greater;  // the truth value for each order
  const char* before;        // integers: context when the left operand is no integer
  const char* after;         // integers: context when the right one is no integer
};

const binary_operator operators[] = {
    {"=", strings, 0, 1, 0, nullptr, nullptr},
    {"!=", strings, 1, 0, 1, nullptr, nullptr},
    {"-nt", file_times, 0, 0, 1, nullptr, nullptr},
    {"-ot", file_times, 1, 0, 0, nullptr, nullptr},
    {"-ef", file_identity, 0, 1, 0, nullptr, nullptr},  // "equal" is the same file
    {"-eq", integers, 0, 1, 0, "before -eq", "after -eq"},
    {"-ne", integers, 1, 0, 1, "before -ne", "after -ne"},
    {"-lt", integers, 1, 0, 0, "before -lt", "after -lt"},
    {"-le", integers, 1, 1, 0, "before -le", "after -le"},
    {"-gt", integers, 0, 0, 1, "before -gt", "after -gt"},
    {"-ge", integers, 0, 1, 1, "before -ge", "after -ge"},
};

const binary_operator* find_operator(const char* word) {
  for (const binary_operator& op : operators)
    if (word_is(word, op.word)) return &op;
  return nullptr;
}

int sign(int n) { return (n > 0) - (n < 0); }

void integer_operand(const char* word, int is_length, const char* context, integer_value* value) {
  if (is_length)
    length_value(word, value);
  else if (!parse_integer(word, value))
    integer_expected(context);
}

int integer_order(const binary_operator& op, const char* left, int left_length, const char* right,
                  int right_length) {
  integer_value a, b;
  integer_operand(left, left_length, op.before, &a);  // the left side is judged first
  trace_integer(0, left_length, a.negative, a.digits, a.length);
  integer_operand(right, right_length, op.after, &b);
  trace_integer(1, right_length, b.negative, b.digits, b.length);
  return compare_integers(&a, &b);
}

// Full modification times, nanoseconds included: a file written half a
// second after another is newer. The left file is looked up first; a side
// that cannot be looked up leaves *order unset and answers 0.
int mtime_order(const char* left, const char* right, int* order) {
  struct timespec a, b;
  if (!file_mtime(left, &a) || !file_mtime(right, &b)) return 0;
  *order = a.tv_sec != b.tv_sec ? (a.tv_sec > b.tv_sec ? 1 : -1)
                                : (a.tv_nsec > b.tv_nsec) - (a.tv_nsec < b.tv_nsec);
  return 1;
}

// 0 for the same file, 1 for two files; 0 answered when either side
// cannot be looked up.
int identity_order(const char* left, const char* right, int* order) {
  struct stat a, b;
  if (stat_name(left, &a) != 0 || stat_name(right, &b) != 0) return 0;
  *order = a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 0 : 1;
  return 1;
}

}  // namespace

int eval_binary() {
  int op_pos = arg_pos + 1;
  int left_length = word_is(arg_list[arg_pos], "-l");
  if (left_length) op_pos = arg_pos + 2;
  const binary_operator* op = find_operator(arg_list[op_pos]);
  // Without "-l" the caller has seen the operator; behind "-l" it must
  // stand two places on and have a right operand behind it.
  if (op == nullptr || (left_length && op_pos >= arg_count - 1)) {
    trace_expected(expected_binary_operator, op_pos);
    syntax_error("%s: binary operator expected\n", arg_list[op_pos]);
  }
  int right_length = op_pos + 2 < arg_count && word_is(arg_list[op_pos + 1], "-l");
  const char* left = arg_list[op_pos - 1];
  const char* right = arg_list[op_pos + 1 + right_length];
  arg_pos = op_pos + 2 + right_length;
  trace_binary(op_pos - 1, op_pos, arg_pos - 1);

  int order = 0;
  switch (op->kind) {
    case strings: order = sign(strcmp(left, right)); break;
    case integers: order = integer_order(*op, left, left_length, right, right_length); break;
    case file_times:
    case file_identity:
      if (left_length || right_length) {
        trace_expected(expected_no_length, left_length ? op_pos - 2 : op_pos + 1);
        syntax_error("%s does not accept -l\n", op->word);
      }
      if (!(op->kind == file_times ? mtime_order(left, right, &order) : identity_order(left, right, &order)))
        return 0;
      break;
  }
  return order < 0 ? op->less : order == 0 ? op->equal : op->greater;
}
