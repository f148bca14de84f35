// The argument variables.
#include "base/arguments.h"

// Keeps the argument state as plain globals, which start_arguments resets together.
char** arg_list = nullptr;
int arg_count = 0;
int arg_pos = 1;
const char* invocation_name = nullptr;

void start_arguments(char** list) {
  arg_list = list;
  // Until a count is set, words_left() gives 0 - 1 = -1.
  arg_count = 0;
  arg_pos = 1;
  invocation_name = list[0];
}
