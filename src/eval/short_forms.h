// The top of the evaluation: lists of up to four words are decided by the
// position of their words, longer ones by the grammar.
#pragma once

// Evaluates the whole expression from arg_pos 1 and leaves the cursor
// behind what it consumed.
int eval_by_count();
