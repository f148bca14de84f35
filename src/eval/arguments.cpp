/*
 * Storage for the shared word list and cursor, which starts behind entry 0.
 */
#include "eval/arguments.h"

char** arg_list = nullptr;
int arg_count = 0;
int arg_pos = 1;
const char* invocation_name = nullptr;
