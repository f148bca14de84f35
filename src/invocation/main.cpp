// Entry point: store the vector, handle the bracket form, evaluate, and
// turn the truth value into the exit status. Every path ends in exit().
#include <cstdlib>
#include <cstring>

#include "eval/arguments.h"
#include "eval/short_forms.h"
#include "invocation/diagnostics.h"
#include "invocation/help_version.h"

int main(int argc, char** argv) {
  invocation_name = argv[0];
  arg_list = argv;
  int count = argc;
  if (argv[0] != nullptr && std::strcmp(argv[0], "[") == 0) {
    handle_help_version(argc, argv, "cond", package_string, print_usage);
    int last = argc - 1;
    if (last <= 1) std::exit(1);  // "[" alone, or "[" and one word: false, silently
    if (std::strcmp(argv[last], "]") != 0) syntax_error("missing `]'\n", nullptr);
    count = last;  // "]" stays in the vector at index arg_count
  }
  arg_count = count;
  arg_pos = 1;
  if (arg_count <= 1) std::exit(1);  // no expression words, or an empty vector
  handle_help_version(arg_count, arg_list, "cond", package_string, print_usage);
  int result = eval_by_count();
  if (arg_pos != arg_count) syntax_error("too many arguments\n", nullptr);
  std::exit(result ? 0 : 1);
}
