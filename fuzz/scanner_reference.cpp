// The lockstep scanner (scanner_reference.h), one function per step of the
// scanner's rules.
#include "scanner_reference.h"

#include <stdlib.h>
#include <string.h>

namespace {

// A lone "-" counts as an operand, while "--" does not, so scan has to deal with the latter
// itself.
bool is_operand(const char* word) { return word[0] != '-' || word[1] == '\0'; }

// The option character c among chars: its position, or null. ":" is never
// an option character, nor the terminating NUL.
const char* find_char(const char* chars, int c) {
  if (c == 0) return nullptr;
  for (const char* p = chars; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) == c) return p;
  return nullptr;
}

}  // namespace

// Starts at 1 because list[0] is the program's name. An ordering mark in the option string
// outranks POSIXLY_CORRECT.
void scanner_reference::start_scan(const char* option_chars) {
  optind = start_ = end_ = 1;
  rest_ = nullptr;
  bool posix = getenv("POSIXLY_CORRECT") != nullptr;
  if (option_chars[0] == '-' || option_chars[0] == '+')
    order_ = option_chars[0] == '-' ? operands_in_place : stop_at_operand;
  else
    order_ = posix ? stop_at_operand : operands_last;
}

// With start_ 1, end_ 3 and optind 5, "a b -x -y" becomes "-x -y a b", start_ is then 3 and end_
// 5.
void scanner_reference::rotate(char** list) {
  // The blocks [start_, end_) and [end_, optind) change places, each
  // keeping its order: a rotation by the length of the first.
  int operands = end_ - start_;
  char** first = list + start_;
  char** last = list + optind;
  // Reverse both blocks, then the whole.
  auto reverse = [](char** a, char** b) {
    for (--b; a < b; ++a, --b) {
      char* t = *a;
      *a = *b;
      *b = t;
    }
  };
  reverse(first, first + operands);
  reverse(first + operands, last);
  reverse(first, last);
  // Needs the old end_, so it comes before end_ is moved.
  start_ += optind - end_;
  end_ = optind;
}

// Each call gives one option, one operand or -1. [start_, end_) holds the operands passed over so
// far, and rest_ the unread part of list[optind]; an optind of 0 starts afresh.
int scanner_reference::scan(int count, char** list, const char* option_chars,
                            const options::long_option_entry* table, int* index_out, bool single_dash) {
  optarg = nullptr;
  if (optind == 0) start_scan(option_chars);
  // The option characters are the string behind its ordering mark.
  const char* chars = option_chars[0] == '-' || option_chars[0] == '+' ? option_chars + 1 : option_chars;
  // The last word is used up, so another is chosen. Otherwise the call goes on inside a cluster,
  // as at "b" of "-ab".
  if (rest_ == nullptr || *rest_ == '\0') {
    if (order_ == operands_last) {
      if (start_ != end_) {
        if (optind != end_) rotate(list);
      } else {
        start_ = optind;
      }
      while (optind < count && is_operand(list[optind])) ++optind;
      end_ = optind;
    }
    // Passing "--" first lets the rotation bring it ahead of the held operands: "a -- b" becomes
    // "-- a b", and optind ends at 2, on "a".
    if (optind != count && strcmp(list[optind], "--") == 0) {
      ++optind;
      if (start_ != end_) {
        if (optind != end_) rotate(list);
      } else {
        start_ = optind;
      }
      end_ = optind = count;
    }
    if (optind == count) {
      if (start_ != end_) optind = start_;
      return -1;
    }
    if (is_operand(list[optind])) {
      // optind stays on the operand, which the caller finds there.
      if (order_ == stop_at_operand) return -1;
      optarg = list[optind++];
      return 1;
    }
    const char* word = list[optind];
    // With a table "--all" leaves "all"; without one it leaves "-all", read as short options.
    rest_ = word + (table != nullptr && word[1] == '-' ? 2 : 1);
  }
  const char* word = list[optind];
  // With single_dash a word of several characters is tried as a long name first, and so is each
  // remainder of its cluster. "-a" alone stays short when "a" is an option character.
  bool as_long =
      table != nullptr &&
      (word[1] == '-' ||
       (single_dash && (word[2] != '\0' || find_char(chars, static_cast<unsigned char>(word[1])) == nullptr ||
                        word[1] == ':')));
  if (as_long) {
    bool as_short = false;
    int result = long_option(count, list, chars, table, index_out, single_dash, &as_short);
    if (!as_short) return result;
  }
  return short_option(count, list, chars);
}

int scanner_reference::long_option(int count, char** list, const char* chars,
                                   const options::long_option_entry* table, int* index_out, bool single_dash,
                                   bool* as_short) {
  const char* word = list[optind];
  const char* equals = strchr(rest_, '=');
  size_t name = equals != nullptr ? static_cast<size_t>(equals - rest_) : strlen(rest_);
  const options::long_option_entry* found = nullptr;
  int position = -1;
  bool ambiguous = false;
  for (int i = 0; table[i].long_name != nullptr; ++i) {
    if (strncmp(table[i].long_name, rest_, name) != 0) continue;
    // An exact name wins even after several prefixes matched: "ver" is ambiguous between "verbose"
    // and "version" unless the table also has "ver".
    if (strlen(table[i].long_name) == name) {
      found = &table[i];
      position = i;
      ambiguous = false;
      break;
    }
    if (found == nullptr) {
      found = &table[i];
      position = i;
    } else {
      ambiguous = true;
    }
  }
  const bool quiet = chars[0] == ':';
  if (ambiguous) {
    ++optind;
    rest_ = nullptr;
    return '?';
  }
  if (found == nullptr) {
    // optind and rest_ stay untouched, so that short_option reads the same character.
    if (single_dash && word[1] != '-' && rest_[0] != ':' &&
        find_char(chars, static_cast<unsigned char>(rest_[0])) != nullptr) {
      *as_short = true;
      return 0;
    }
    ++optind;
    rest_ = nullptr;
    return '?';
  }
  // The word is consumed before its argument is checked, so errors move past it too and
  // list[optind] is now the next word.
  ++optind;
  rest_ = nullptr;
  // "--name=" gives an empty argument, not a null one.
  if (equals != nullptr) {
    if (found->argument_rule == options::argument_none) return '?';
    optarg = const_cast<char*>(equals + 1);
  } else if (found->argument_rule == options::argument_required) {
    if (optind < count) {
      optarg = list[optind++];
    } else {
      return quiet ? ':' : '?';
    }
  }
  if (index_out != nullptr) *index_out = position;
  if (found->result_target != nullptr) {
    *found->result_target = found->result_value;
    return 0;
  }
  return found->result_value;
}

int scanner_reference::short_option(int count, char** list, const char* chars) {
  int c = static_cast<unsigned char>(*rest_++);
  // optind moves on only with the word's last character; the branches below that take the rest of
  // the word as argument must therefore advance it themselves.
  if (*rest_ == '\0') ++optind;
  const char* at = find_char(chars, c);
  const bool quiet = chars[0] == ':';
  // rest_ is kept, so the characters after an unknown one are still scanned.
  if (at == nullptr || c == ':') {
    optopt = c;
    return '?';
  }
  // An optional argument must be attached: "-ofile" gives "file", but "-o file" leaves optarg null
  // and "file" unread.
  if (at[1] == ':' && at[2] == ':') {
    if (*rest_ != '\0') {
      optarg = const_cast<char*>(rest_);
      ++optind;
    }
    rest_ = nullptr;
    return c;
  }
  if (at[1] == ':') {
    if (*rest_ != '\0') {
      optarg = const_cast<char*>(rest_);
      ++optind;
    } else if (optind == count) {
      optopt = c;
      rest_ = nullptr;
      return quiet ? ':' : '?';
    } else {
      optarg = list[optind++];
    }
    rest_ = nullptr;
    return c;
  }
  return c;
}
