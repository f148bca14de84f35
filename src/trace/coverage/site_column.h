// Where a test stands on its line: the block number of its site in the
// coverage file. The shell gives each call the command's text as it
// printed it back from what it parsed (its words as written, separated by
// single spaces, redirections behind them: "[ -f "$conf" ] 2> /dev/null");
// the site's block is the byte column, from 0, where that text starts on
// its line. A block so made depends only on the line and the test, never
// on which other tests of the line a run happened to call, so that runs
// merge.
//
// The text is found on the line where each space in it stands for any run
// of blanks, none included, and the rest is byte for byte. A text that the
// line ends in the middle of (a test continued on the next line, behind a
// backslash or inside quotes) is found there too. Among the places where it
// is found, the first that starts a word wins (the line's start, or behind
// a blank or one of ;&|(){}!`), else the first. Two tests of one line with
// the same text are one site.
//
// A text that its line does not show (a test in a trap, which the shell
// prints as the command it interrupted; a line that changed since) takes
// a block from unplaced_block up, from the text's hash.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr uint64_t unplaced_block = 1000000;

// The block of the text on the line of length bytes (null: no such line).
uint64_t site_block(const char* line, size_t length, const char* text);

// The column of a block, or -1 for an unplaced one.
long block_column(uint64_t block);
