// The argument vector under evaluation and the cursor that walks it: the
// one piece of state that every layer reads. The entry point sets them up
// at the start of a run; the evaluation only advances arg_pos.
#pragma once

extern char** arg_list;              // the vector as received; never copied or changed
extern int arg_count;                // entries taking part, entry 0 included
extern int arg_pos;                  // index of the next word not yet consumed
extern const char* invocation_name;  // entry 0, for the usage lines of the help text

// Takes a fresh vector: entry 0 is the name, the cursor stands on entry 1
// and no word takes part until the entry point sets arg_count.
void start_arguments(char** list);

// Number of words from the cursor to the end of the expression.
inline int words_left() { return arg_count - arg_pos; }
