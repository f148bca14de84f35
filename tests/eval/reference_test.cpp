// Every list of up to seven words made of the grammar's keywords and a
// few plain words, answered by cond and by a small recursive evaluator
// written here straight from the grammar and the short forms. The
// grammar's loop keeps its nesting in a byte stack rather than in calls;
// this sweep is what shows that it reads the words as the recursion does
// and so stops at the same first error. The evaluator shares no code with
// the program, its operator recognition included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "expect_run.h"
#include "fixtures.h"
#include "in_process_sweep.h"
#include "run.h"
#include "temp_dir.h"

namespace {

using word = std::string_view;

// The words of the sweep: the keywords, a "-" word that is a unary operator
// ("-a"), one that is not ("-o"), the operator "-n", and the two kinds of
// plain word. None is a binary operator, so no comparison is ever formed.
const std::vector<std::string> alphabet = {"!", "(", ")", "-a", "-o", "x", "", "-n"};

// The names that exist in the directory the sweep runs in, so that "-a"
// finds some of its operands and misses others.
const std::vector<word> existing_files = {"x", ")"};

// Instrumented or emulated code runs the sweep several (emulated, a
// hundred) times slower and starts the binary in tens of milliseconds:
// there, 300 thousand lists instead of 2.4 million, and a smaller sample
// for the binary. The native builds sweep the seven-word lists.
#if defined(COND_BINARY_SANITIZED) || defined(COND_TEST_EMULATOR)
constexpr int longest_list = 6;
constexpr size_t longest_sampled_whole = 2;
#else
constexpr int longest_list = 7;
constexpr size_t longest_sampled_whole = 3;
#endif

bool is_binary_operator_word(word w) {
  static constexpr word operators[] = {"=",   "!=",  "-nt", "-ot", "-ef", "-eq",
                                       "-ne", "-lt", "-le", "-gt", "-ge"};
  return std::find(std::begin(operators), std::end(operators), w) != std::end(operators);
}

bool is_unary_letter(char c) { return c != '\0' && word("abcdefgkLhprsStuwxOGnz").find(c) != word::npos; }

bool operator_shaped(word w) { return w.size() == 2 && w[0] == '-'; }  // "-" and one byte

// What cond must answer for one vector, by recursive descent: one function
// per rule, each entered at the first word of its construct and leaving the
// cursor behind its last. The first diagnostic is kept and every function
// returns at once behind it. Only the primaries that the sweep's words can
// form are known: a single word, "-n WORD" and "-a WORD"; anything else
// answers status -2, which no run gives, so that it shows as a mismatch.
class reference {
 public:
  reference(const std::vector<std::string>& words, bool bracket) {
    if (words.size() + 2 > std::size(list_)) std::abort();
    list_[size_++] = bracket ? "[" : "cond";
    for (const auto& w : words) list_[size_++] = w;
    if (bracket) list_[size_++] = "]";
  }

  run_result answer() {
    int count = size_;
    if (list_[0] == "[") {  // the bracket form: its "]" takes no part
      int last = count - 1;
      if (last <= 1) return finish(0);
      if (list_[last] != "]") return finish(fail("missing `]'\n"));
      count = last;
    }
    count_ = count;
    pos_ = 1;
    if (count_ <= 1) return finish(0);
    // No word of the sweep asks for help or the version.
    int value = by_count();
    if (!failed_ && pos_ != count_) fail("too many arguments\n");
    return finish(value);
  }

 private:
  word list_[16];  // entry 0, the words, and "]" in the bracket form
  int size_ = 0;
  int count_ = 0;  // entries taking part, entry 0 included
  int pos_ = 1;    // the next word not yet consumed
  bool failed_ = false;
  bool unknown_ = false;  // a primary this evaluator does not know
  std::string error_;

  word at(int i) const {
    if (i >= size_) std::abort();  // a read past the vector
    return list_[i];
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
  int not_known() {
    unknown_ = true;
    return fail("(not known to the reference)\n");
  }

  run_result finish(int value) const {
    run_result r;
    r.status = unknown_ ? -2 : failed_ || !value ? 1 : 0;
    r.err = failed_ ? error_ : "";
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
    if (is_binary_operator_word(middle)) return not_known();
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
      if (at_end()) return size_ > count_ ? close_expected(at(count_)) : missing();
      if (at(pos_) != ")") return close_expected(at(pos_));
      ++pos_;
      return value;
    }
    int left = count_ - pos_;
    if (left >= 3 && is_binary_operator_word(at(pos_ + 1))) return not_known();
    if (left >= 4 && w == "-l" && is_binary_operator_word(at(pos_ + 2))) return not_known();
    if (operator_shaped(w)) return unary();
    ++pos_;  // a single word
    return !w.empty();
  }

  int close_expected(word found) { return fail("')' expected, found ", found, "\n"); }

  int unary() {  // the cursor stands on "-" and one byte
    word op = at(pos_);
    if (!is_unary_letter(op[1])) return fail(op, ": unary operator expected\n");
    if (op[1] != 'n' && op[1] != 'a') return not_known();
    ++pos_;
    if (at_end()) return missing();
    word operand = at(pos_++);
    if (op[1] == 'n') return !operand.empty();
    return std::find(existing_files.begin(), existing_files.end(), operand) != existing_files.end();
  }
};

// Calls visit with every list of 0 to longest words from the alphabet, in
// order of length and then in counting order, until visit returns false.
void for_each_list(int longest, const std::function<bool(const std::vector<std::string>&)>& visit) {
  const int letters = static_cast<int>(alphabet.size());
  for (int length = 0; length <= longest; ++length) {
    std::vector<int> digits(static_cast<size_t>(length), 0);
    std::vector<std::string> words(static_cast<size_t>(length), alphabet[0]);
    for (;;) {
      if (!visit(words)) return;
      int i = length - 1;
      for (; i >= 0 && ++digits[static_cast<size_t>(i)] == letters; --i) {
        digits[static_cast<size_t>(i)] = 0;
        words[static_cast<size_t>(i)] = alphabet[0];
      }
      if (i < 0) break;
      words[static_cast<size_t>(i)] = alphabet[static_cast<size_t>(digits[static_cast<size_t>(i)])];
    }
  }
}

std::string shown(const run_result& r) {
  std::string text = "status " + std::to_string(r.status) + ", stderr " + describe_args({r.err});
  if (!r.out.empty()) text += ", stdout " + describe_args({r.out});
  if (r.signal != 0) text += ", signal " + std::to_string(r.signal);
  return text;
}

bool same(const run_result& got, const run_result& want) {
  return got.signal == 0 && got.status == want.status && got.out.empty() && got.err == want.err;
}

std::string mismatch(const std::vector<std::string>& words, bool bracket, const run_result& got,
                     const run_result& want) {
  return std::string(bracket ? "under \"[\" with \"]\"" : "under \"cond\"") + ", words " +
         describe_args(words) + "\n  cond:      " + shown(got) + "\n  reference: " + shown(want);
}

constexpr size_t mismatches_shown = 5;  // then the sweep stops

class Reference : public ::testing::Test {
 protected:
  void SetUp() override {
    for (word name : existing_files) ASSERT_NO_FATAL_FAILURE(write_file(dir / std::string(name), ""));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous_dir = here;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_dir.c_str()), 0); }

  // Every list in process, in one form. Failures are reported once the
  // sweep has given descriptors 1 and 2 back.
  static void sweep(bool bracket) {
    std::vector<std::string> failures;
    std::string stray;
    long answers[3] = {0, 0, 0};  // true, false, diagnostic
    {
      in_process_sweep runs;
      run_options options;
      options.argv0 = bracket ? "[" : "cond";
      std::vector<std::string> args;
      for_each_list(longest_list, [&](const std::vector<std::string>& words) {
        run_result want = reference(words, bracket).answer();
        args = words;
        if (bracket) args.emplace_back("]");
        run_result got = runs.run(args, options);
        if (!same(got, want)) failures.push_back(mismatch(words, bracket, got, want));
        ++answers[want.status == 0 ? 0 : want.err.empty() ? 1 : 2];
        return failures.size() < mismatches_shown;
      });
      stray = runs.stray_output();
    }
    for (const auto& failure : failures) ADD_FAILURE() << failure;
    EXPECT_EQ(stray, "") << "written to descriptor 1 or 2 past writev";
    // A sweep that never reached one of the outcomes would prove little.
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[1], 0);
    EXPECT_GT(answers[2], 0);
  }

  temp_dir dir;
  std::string previous_dir;
};

TEST_F(Reference, EveryListInPlainForm) { sweep(false); }

TEST_F(Reference, EveryListInBracketForm) { sweep(true); }

// A sample of the same lists given to the built binary, so that what the
// in-process sweep shows holds for the program itself: every list of up to
// three words (two when instrumented), then every 4093rd longer one.
TEST_F(Reference, BinaryAgreesOnASample) {
  for (bool bracket : {false, true}) {
    run_options options;
    options.argv0 = bracket ? "[" : "cond";
    std::vector<std::string> failures;
    long index = 0;
    for_each_list(longest_list, [&](const std::vector<std::string>& words) {
      if (words.size() > longest_sampled_whole && index++ % 4093 != 0) return true;
      std::vector<std::string> args = words;
      if (bracket) args.emplace_back("]");
      run_result want = reference(words, bracket).answer();
      run_result got = run_cond(args, options);
      if (!same(got, want)) failures.push_back(mismatch(words, bracket, got, want));
      return failures.size() < mismatches_shown;
    });
    for (const auto& failure : failures) ADD_FAILURE() << failure;
  }
}

}  // namespace
