// The top of the evaluation: lists of up to four words are decided by the
// position of their words, longer ones by the grammar.
#pragma once

int eval_by_count();
int eval_two_args();    // the last two words of the list
int eval_three_args();  // the last three words of the list
