// Whole-word matching. Every keyword and operator matches only a whole
// word, byte for byte and case-sensitive.
#pragma once

// 1 when word is exactly keyword. Written out rather than calling strcmp so
// that, with a constant keyword, it compiles to a few byte comparisons:
// the grammar asks this several times for every word.
inline int word_is(const char* word, const char* keyword) {
  while (*keyword != '\0' && *word == *keyword) {
    ++word;
    ++keyword;
  }
  return *word == *keyword;
}

// 1 for a word of "-" and one more byte: the shape of a unary operator.
inline int is_dash_letter(const char* word) { return word[0] == '-' && word[1] != '\0' && word[2] == '\0'; }
