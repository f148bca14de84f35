// Events of a run, for cond-explain: the points where the layers know a
// fact that the explanation shows (the rule that took the words, a primary's
// span and value, a lookup and its record, an access decision, a diagnostic
// and where it was found). Built for cond and its other hosts they are empty
// inline functions, which the optimiser removes with their arguments, so
// that the program's code is what it would be without them. The layers'
// copy for cond-explain is compiled with COND_EXPLAIN: there they are
// declared here and defined by the explanation (src/explain), which records
// them. An event never changes the run, except the help and version event,
// which ends it.
#pragma once

#include <stddef.h>
#include <sys/stat.h>

// How the entry or the short forms took the words.
enum trace_rule_kind : unsigned char {
  rule_empty,             // no expression words: false
  rule_bracket_short,     // "[" and at most one more word: false, unchecked
  rule_one_word,          // one word: true when it is not empty
  rule_two_not,           // "!" WORD: true when WORD is empty
  rule_two_unary,         // a unary operator and its operand
  rule_three_not,         // "!" and the two-word form of the rest
  rule_three_binary,      // a binary operator in the middle
  rule_three_connective,  // "-a" or "-o" in the middle: the grammar
  rule_three_paren,       // the first word begins with "(": the grammar
  rule_four_not,          // "!" and the three-word form of the rest
  rule_grammar,           // four words not led by "!", or more: the grammar
};

// What the reader wanted at the word where it stopped with a diagnostic.
enum trace_expectation : unsigned char {
  expected_term,             // a primary, "!" or "(" (the words ended)
  expected_operand,          // the operand of a unary operator (the words ended)
  expected_close,            // the ")" of a group
  expected_unary_operator,   // a "-" word that names a unary operator
  expected_binary_operator,  // a binary operator with a right operand behind it
  expected_no_length,        // a file name where a "-l" stands
  expected_bracket,          // "]" as the last word of the bracket form
  expected_end,              // the end of the words
  expected_two_words,        // "!" or a unary operator first of two words
};

// The group of the process that matched a file's group.
enum trace_group_kind : unsigned char { group_real, group_effective, group_supplementary };

#ifdef COND_EXPLAIN
#define COND_TRACE_EVENT(declaration) declaration;
#else
#define COND_TRACE_EVENT(declaration) \
  inline declaration {}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif

// The entry or a short form took the words by the rule.
COND_TRACE_EVENT(void trace_rule(int rule))

// A primary starts at arg_pos; it ended with the value, arg_pos behind it.
COND_TRACE_EVENT(void trace_primary_start())
COND_TRACE_EVENT(void trace_primary_end(int value))

// A lone word at index, outside the grammar: the one word of a list of
// one, or the operand of the two-word "!". Its value: not empty.
COND_TRACE_EVENT(void trace_word(int index, int value))

// The grammar consumes the keyword at arg_pos: "!", "(", "-a" or "-o".
COND_TRACE_EVENT(void trace_keyword())

// The grammar consumed a group's ")"; value is that of its content.
COND_TRACE_EVENT(void trace_group_closed(int value))

// A status lookup of name (lstat when links are not followed) with its
// result: 0 and the record, or -1 with errno. An empty name fails with no
// lookup and no record.
COND_TRACE_EVENT(void trace_lookup(const char* name, int follows_links, int result,
                                   const struct stat* record))

// An access check: the superuser was granted the kind (an access bit) by
// that rule alone, or the tested permission bit decided; euid is the
// effective user id the check used.
COND_TRACE_EVENT(void trace_access_superuser(int kind))
COND_TRACE_EVENT(void trace_access_bit(long euid, unsigned bit, int granted))

// The file's group is the process's group of that kind.
COND_TRACE_EVENT(void trace_group_match(int kind, unsigned gid))

// A binary primary: the indices of its left operand, its operator and its
// right operand (a "-l" stands before an operand when the gap is two).
COND_TRACE_EVENT(void trace_binary(int left, int op, int right))

// An integer operand of a comparison as compared (side 0 left, 1 right):
// its sign and digits, no leading zeros; a length when is_length.
COND_TRACE_EVENT(void trace_integer(int side, int is_length, int negative, const char* digits, size_t length))

// "-t": the descriptor (negative when the word names none) and what
// isatty answered, errno telling why when it was not 1.
COND_TRACE_EVENT(void trace_terminal(int descriptor, int answer))

// The reader wanted `what` at the word of index (arg_count: behind the
// last word), and is about to report it.
COND_TRACE_EVENT(void trace_expected(int what, int index))

// The diagnostic being written: the format and its argument.
COND_TRACE_EVENT(void trace_diagnostic(const char* format, const char* argument))

// The sole word asks for the help text (0) or the version line (1).
COND_TRACE_EVENT(void trace_help_version(int version))

#ifndef COND_EXPLAIN
#pragma GCC diagnostic pop
#endif
#undef COND_TRACE_EVENT
