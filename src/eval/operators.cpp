// Operator recognition for the grammar and the short forms. Pure functions
// over the word and two constant tables.
#include "eval/operators.h"

#include <string.h>

// "-nt", "-ot", "-ef", "-eq", "-ne", "-lt", "-le", "-gt", "-ge": three bytes,
// decided by the two letters. The grammar asks this for nearly every word.
static int is_dash_operator(const char* word) {
  if (word[1] == '\0' || word[2] == '\0' || word[3] != '\0') return 0;
  char second = word[2];
  switch (word[1]) {
    case 'n': return second == 't' || second == 'e';
    case 'o': return second == 't';
    case 'e': return second == 'f' || second == 'q';
    case 'l':
    case 'g': return second == 't' || second == 'e';
    default: return 0;
  }
}

int is_binary_operator(const char* word) {
  switch (word[0]) {
    case '=': return word[1] == '\0';
    case '!': return word[1] == '=' && word[2] == '\0';
    case '-': return is_dash_operator(word);
    default: return 0;
  }
}

int is_unary_operator(int c) {
  if (c == '\0') return 0;  // strchr would find the table's own terminator
  return strchr("abcdefgkLhprsStuwxOGnz", c) != nullptr;
}
