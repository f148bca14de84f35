// Recognition of operator words for the grammar and the short forms.
#pragma once

#include "base/words.h"

// 1 when word is exactly one of the eleven binary operators.
int is_binary_operator(const char* word);

// 1 when c is one of the 22 unary operator letters; never for NUL.
int is_unary_operator(int c);
