// How a primary took a word that is also a connective, a keyword or an
// operator, where the reading turns on it: "-a" as the unary test that a
// file exists, "!" or "(" as a string, "-o" as an operand.
#pragma once

#include "explain/primaries.h"
#include "explain/sections.h"

// A line at the level for each such word of a finished primary.
void put_surprises(const run_view& run, const primary& p, int level);

// 1 when put_surprises would write a line for the primary.
int has_surprises(const run_view& run, const primary& p);
