// The reference evaluator's reading of a vector, by recursive descent: one
// function per rule, each entered at the first word of its construct and
// leaving the cursor behind its last. The first diagnostic is kept and every
// function returns at once behind it.
#include "grammar_reference.h"

#include <stdlib.h>

#include <algorithm>
#include <iterator>

#include "primary_reference.h"

namespace {

using word = std::string_view;

bool reference_is_binary_operator(word w) {
  static constexpr word operators[] = {"=",   "!=",  "-nt", "-ot", "-ef", "-eq",
                                       "-ne", "-lt", "-le", "-gt", "-ge"};
  return std::find(std::begin(operators), std::end(operators), w) != std::end(operators);
}

bool operator_shaped(word w) { return w.size() == 2 && w[0] == '-'; }  // "-" and one byte

// The sole word asks for the help text (1) or the version line (2): "--"
// and a non-empty beginning of "help" or "version", nothing more.
int help_or_version(word w) {
  if (w.size() < 3 || w.substr(0, 2) != "--") return 0;
  word name = w.substr(2);
  if (word("help").substr(0, name.size()) == name) return 1;
  if (word("version").substr(0, name.size()) == name) return 2;
  return 0;
}

class reference {
 public:
  explicit reference(const std::vector<word>& vector) : list_(vector) {}

  reference_answer answer() {
    if (list_.empty()) return finish(0);
    int count = static_cast<int>(list_.size());
    if (list_[0] == "[") {  // the bracket form: its "]" takes no part
      if (count == 2 && help_or_version(list_[1])) return output();
      int last = count - 1;
      if (last <= 1) return finish(0);
      if (list_[last] != "]") return finish(fail("missing `]'\n"));
      count = last;
    }
    count_ = count;
    pos_ = 1;
    if (count_ <= 1) return finish(0);
    if (count_ == 2 && help_or_version(list_[1])) return output();
    int value = by_count();
    if (!failed_ && pos_ != count_) fail("too many arguments\n");
    return finish(value);
  }

 private:
  const std::vector<word>& list_;  // entry 0, the words, and "]" in the bracket form
  int count_ = 0;                  // entries taking part, entry 0 included
  int pos_ = 1;                    // the next word not yet consumed
  bool failed_ = false;
  std::string error_;

  word at(int i) const {
    if (i < 0 || i >= static_cast<int>(list_.size())) abort();  // a read past the vector
    return list_[static_cast<size_t>(i)];
  }
  bool at_end() const { return pos_ >= count_; }
  bool next_is(word keyword) const { return !at_end() && at(pos_) == keyword; }

  // Records the first diagnostic: the name, ": ", then the pieces.
  int fail(word first, word second = {}, word third = {}) {
    if (!failed_) {
      for (word piece : {list_[0], word(": "), first, second, third}) error_.append(piece);
    }
    failed_ = true;
    return 0;
  }
  int missing() { return fail("argument expected\n"); }

  reference_answer finish(int value) const {
    reference_answer r;
    r.status = failed_ || !value ? 1 : 0;
    r.err = failed_ ? error_ : "";
    return r;
  }
  static reference_answer output() {
    reference_answer r;
    r.status = 0;
    r.writes_output = true;
    return r;
  }

  // The short forms, by the number of expression words.
  int by_count() {
    switch (count_ - 1) {
      case 1: pos_ = count_; return !at(1).empty();
      case 2: {
        int value = two_words();
        pos_ = count_;
        return value;
      }
      case 3: return three_words();
      case 4:
        if (at(pos_) != "!") return expr();
        ++pos_;
        return !three_words();
      default: return expr();
    }
  }

  int two_words() {
    word first = at(pos_);
    if (first == "!") {
      int empty = at(pos_ + 1).empty();
      pos_ += 2;
      return empty;
    }
    if (operator_shaped(first)) return unary();
    return missing();
  }

  int three_words() {
    word first = at(pos_);
    word middle = at(pos_ + 1);
    if (first == "!") {
      ++pos_;
      return !two_words();
    }
    if (reference_is_binary_operator(middle)) {
      int value = binary();
      pos_ = count_;
      return value;
    }
    if (middle == "-a" || middle == "-o") return expr();
    if (!first.empty() && first[0] == '(') return expr();
    return fail(middle, ": binary operator expected\n");
  }

  // The grammar.
  int expr() {
    if (at_end()) return missing();
    return or_level();
  }

  int or_level() {
    int value = and_level();
    while (!failed_ && next_is("-o")) {
      ++pos_;
      value |= or_level();
    }
    return value;
  }

  int and_level() {
    int value = term();
    while (!failed_ && next_is("-a")) {
      ++pos_;
      value &= and_level();
    }
    return value;
  }

  int term() {
    if (at_end()) return missing();
    word w = at(pos_);
    if (w == "!") {
      int parity = 0;
      do {
        ++pos_;
        if (at_end()) return missing();
        parity ^= 1;
      } while (at(pos_) == "!");
      return term() ^ parity;
    }
    if (w == "(") {
      ++pos_;
      if (at_end()) return missing();
      int value = expr();
      if (failed_) return 0;
      // Content that took every word leaves the bracket form's "]" where
      // ")" should be; the plain form has nothing there.
      if (at_end()) return static_cast<int>(list_.size()) > count_ ? close_expected(at(count_)) : missing();
      if (at(pos_) != ")") return close_expected(at(pos_));
      ++pos_;
      return value;
    }
    int left = count_ - pos_;
    if (left >= 3 && reference_is_binary_operator(at(pos_ + 1))) return binary();
    if (left >= 4 && w == "-l" && reference_is_binary_operator(at(pos_ + 2))) return binary();
    if (operator_shaped(w)) return unary();
    ++pos_;  // a single word
    return !w.empty();
  }

  int close_expected(word found) { return fail("')' expected, found ", found, "\n"); }

  int unary() {  // the cursor stands on "-" and one byte
    word op = at(pos_);
    char letter = op[1];
    if (!reference_is_unary_letter(letter)) return fail(op, ": unary operator expected\n");
    ++pos_;
    if (letter == 't') {  // an optional descriptor word, taken only when it is an integer
      reference_integer descriptor;
      descriptor.digits = "1";
      if (!at_end() && reference_integer_word(at(pos_), &descriptor)) ++pos_;
      return reference_terminal(descriptor);
    }
    if (at_end()) return missing();
    word operand = at(pos_++);
    if (letter == 'n') return !operand.empty();
    if (letter == 'z') return operand.empty();
    return reference_file_check(letter, std::string(operand));
  }

  // A comparison; the cursor stands on its left operand or on a "-l"
  // before it. Either side may be "-l WORD", the length of WORD.
  int binary() {
    bool left_length = at(pos_) == "-l";
    int op_pos = pos_ + (left_length ? 2 : 1);
    if (left_length && (op_pos >= count_ - 1 || !reference_is_binary_operator(at(op_pos))))
      return fail(at(op_pos), ": binary operator expected\n");
    bool right_length = op_pos + 2 < count_ && at(op_pos + 1) == "-l";
    word op = at(op_pos);
    word left = at(op_pos - 1);
    word right = at(op_pos + 1 + (right_length ? 1 : 0));
    pos_ = op_pos + 2 + (right_length ? 1 : 0);
    if (op == "=") return left == right;
    if (op == "!=") return left != right;
    if (op == "-nt" || op == "-ot" || op == "-ef") {
      if (left_length || right_length) return fail(op, " does not accept -l\n");
      if (op == "-ef") return reference_same_file(std::string(left), std::string(right));
      return reference_times_in_order(std::string(left), std::string(right), op == "-nt" ? 1 : -1);
    }
    reference_integer a, b;
    if (left_length)
      a = reference_length(left);
    else if (!reference_integer_word(left, &a))
      return fail("integer expression expected before ", op, "\n");
    if (right_length)
      b = reference_length(right);
    else if (!reference_integer_word(right, &b))
      return fail("integer expression expected after ", op, "\n");
    return reference_compares(op, reference_order(a, b));
  }
};

}  // namespace

reference_answer reference_run(const std::vector<std::string_view>& vector) {
  return reference(vector).answer();
}
