// Operator recognition for the grammar and the short forms. Pure functions
// over the word and two constant tables.
#include "eval/operators.h"

static const char* const dash_operators[] = {"-nt", "-ot", "-ef", "-eq", "-ne",
                                             "-lt", "-le", "-gt", "-ge"};

int is_binary_operator(const char* word) {
  switch (word[0]) {
    case '=':
      return word[1] == '\0';
    case '!':
      return word[1] == '=' && word[2] == '\0';
    case '-':
      for (const char* op : dash_operators)
        if (word_is(word, op)) return 1;
      return 0;
    default:
      return 0;
  }
}

int is_unary_operator(int c) {
  if (c == '\0') return 0;  // strchr would find the table's own terminator
  return std::strchr("abcdefgkLhprsStuwxOGnz", c) != nullptr;
}
