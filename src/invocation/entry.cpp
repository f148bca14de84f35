// The entry into a run. Every run starts from the state a fresh process
// has, whatever an earlier run in the same process left behind, so that
// a host may run the logic again and again.
#include "invocation/entry.h"

#include <string.h>

#include "base/arguments.h"
#include "base/report.h"
#include "base/run_end.h"
#include "base/trace.h"
#include "eval/short_forms.h"
#include "invocation/help_version.h"
#include "options/scanner.h"
#include "predicates/file_status.h"

// Everything process-wide that a run reads, set as at program start.
static void start_run(char** argv) {
  start_arguments(argv);
  options::reset_scanner();
  forget_identity();
}

// The bracket form: "[" wants "]" as its last word, which then takes no
// part in the evaluation. Returns the count of entries that do.
static int bracket_count(int argc, char** argv) {
  handle_help_version(argc, argv, "cond", package_string, print_usage);  // "[ --help" without "]"
  int last = argc - 1;
  if (last <= 1) {  // "[" alone, or "[" and one word: false, silently
    trace_rule(rule_bracket_short);
    end_run(1);
  }
  if (strcmp(argv[last], "]") != 0) {
    trace_expected(expected_bracket, last);
    syntax_error("missing `]'\n", nullptr);
  }
  return last;  // "]" stays in the vector at index arg_count
}

void run_cond(int argc, char** argv) {
  start_run(argv);
  int is_bracket = argv[0] != nullptr && strcmp(argv[0], "[") == 0;  // the whole name, no directory part
  arg_count = is_bracket ? bracket_count(argc, argv) : argc;
  if (arg_count <= 1) {  // no expression words, or an empty vector
    trace_rule(rule_empty);
    end_run(1);
  }
  handle_help_version(arg_count, arg_list, "cond", package_string, print_usage);
  int result = eval_by_count();
  if (arg_pos != arg_count) {
    trace_expected(expected_end, arg_pos);
    syntax_error("too many arguments\n", nullptr);
  }
  end_run(result ? 0 : 1);
}
