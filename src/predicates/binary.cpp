// Binary primaries. Either operand may be "-l WORD", the length of WORD:
// integer comparisons use it, file comparisons reject it, and the string
// comparisons compare the word itself.
#include "predicates/binary.h"

#include <cstring>
#include <sys/stat.h>

#include "eval/arguments.h"
#include "eval/operators.h"
#include "invocation/diagnostics.h"
#include "predicates/file_status.h"
#include "predicates/integers.h"

namespace {

struct comparison {
  const char* word;
  const char* before;        // context when the left operand is no integer
  const char* after;         // context when the right one is no integer
  int less, equal, greater;  // the truth value for each order
};

const comparison comparisons[] = {
    {"-eq", "before -eq", "after -eq", 0, 1, 0}, {"-ne", "before -ne", "after -ne", 1, 0, 1},
    {"-lt", "before -lt", "after -lt", 1, 0, 0}, {"-le", "before -le", "after -le", 1, 1, 0},
    {"-gt", "before -gt", "after -gt", 0, 0, 1}, {"-ge", "before -ge", "after -ge", 0, 1, 1},
};

const comparison* find_comparison(const char* op) {
  for (const comparison& c : comparisons)
    if (word_is(op, c.word)) return &c;
  return nullptr;
}

void integer_operand(const char* word, int is_length, const char* context, integer_value* value) {
  if (is_length)
    length_value(word, value);
  else if (!parse_integer(word, value))
    integer_expected(context);
}

int compare(const comparison& c, const char* left, int left_length, const char* right, int right_length) {
  integer_value a, b;
  integer_operand(left, left_length, c.before, &a);  // the left side is judged first
  integer_operand(right, right_length, c.after, &b);
  int order = compare_integers(&a, &b);
  return order < 0 ? c.less : order == 0 ? c.equal : c.greater;
}

// Full modification times, nanoseconds included: a file written half a
// second after another is newer. The left file is looked up first, and a
// side that cannot be looked up makes the comparison false. Returns the
// truth value for the order found (-1 older, 0 same time, 1 newer).
int compare_mtimes(const char* left, const char* right, int wanted) {
  struct timespec a, b;
  if (!file_mtime(left, &a) || !file_mtime(right, &b)) return 0;
  int order = a.tv_sec != b.tv_sec ? (a.tv_sec > b.tv_sec ? 1 : -1)
                                   : (a.tv_nsec > b.tv_nsec) - (a.tv_nsec < b.tv_nsec);
  return order == wanted;
}

int same_file(const char* left, const char* right) {
  struct stat a, b;
  if (stat_name(left, &a) != 0 || stat_name(right, &b) != 0) return 0;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int eval_binary() {
  int op_pos = arg_pos + 1;
  int left_length = word_is(arg_list[arg_pos], "-l");
  if (left_length) {
    op_pos = arg_pos + 2;
    if (op_pos >= arg_count - 1 || !is_binary_operator(arg_list[op_pos]))
      syntax_error("%s: binary operator expected\n", arg_list[op_pos]);
  }
  int right_length = op_pos + 2 < arg_count && word_is(arg_list[op_pos + 1], "-l");
  const char* op = arg_list[op_pos];
  const char* left = arg_list[op_pos - 1];
  const char* right = arg_list[op_pos + 1 + right_length];
  arg_pos = op_pos + 2 + right_length;

  if (word_is(op, "=")) return std::strcmp(left, right) == 0;
  if (word_is(op, "!=")) return std::strcmp(left, right) != 0;
  if (const comparison* c = find_comparison(op)) return compare(*c, left, left_length, right, right_length);
  if (left_length || right_length) syntax_error("%s does not accept -l\n", op);
  if (word_is(op, "-nt")) return compare_mtimes(left, right, 1);
  if (word_is(op, "-ot")) return compare_mtimes(left, right, -1);
  return same_file(left, right);  // "-ef", the one operator left
}
