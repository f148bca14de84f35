// Every hint that cond-explain gives fits its list: over every list of up
// to five words of an alphabet of the operators the hints are about, under
// both forms, each form a hint offers is run through cond. It must be read
// without a diagnostic and compare what the list meant: the string "!"
// with a letter before both, or the file "!" by another name, with the
// negation of a list of four kept. "write = here" must leave a list that
// is read whole, unless the hint on "!" follows it, whose form then
// counts; and a hint on "!" before an integer comparison offers no form.
// cond-explain's layers explain the lists in the helper (sweep_helper.cpp);
// cond's, in this process, run the forms.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "expect_run.h"
#include "fixtures.h"
#include "in_process_sweep.h"
#include "run.h"
#include "sweep_lists.h"
#include "temp_dir.h"

namespace {

// The operators of each kind that the hints treat apart, "==", the
// words that change how three words are read, and operands: "x" and "!"
// are files of the sweep's directory, "!" the newer one.
const std::vector<std::string> alphabet = {
    "!", "(", ")", "-a", "-o", "=", "==", "!=", "-eq", "-nt", "-l", "x", ""};

// As for the agreement sweep: shorter lists where runs are slower.
#if defined(COND_BINARY_SANITIZED) || defined(COND_TEST_EMULATOR)
constexpr int longest_list = 4;
#else
constexpr int longest_list = 5;
#endif

// The list's words as cond gets them, entry 0 the name (in the bracket
// form "[", and the list's own last word is then its "]").
std::vector<std::string> as_cond(const std::vector<std::string>& list, bool bracket) {
  std::vector<std::string> words = {bracket ? "[" : "cond"};
  words.insert(words.end(), list.begin(), list.end());
  return words;
}

// The index (in the words as cond gets them) of the word that the mark
// line's "^" stands under; the words' count when it stands behind them.
int marked_word(const std::vector<std::string>& words, const std::string& section) {
  size_t caret_line = section.find("^");
  size_t line_start = section.rfind('\n', caret_line) + 1;
  size_t column = caret_line - line_start - 2;  // behind the section's indent
  size_t at = 0;
  for (size_t i = words[0] == "[" ? 0 : 1; i < words.size(); ++i) {
    if (at == column) return static_cast<int>(i);
    at += (words[i].empty() ? 2 : words[i].size()) + 1;
  }
  return static_cast<int>(words.size());
}

std::vector<std::string> hint_lines(const std::string& section) {
  std::vector<std::string> hints;
  for (size_t at = 0; (at = section.find("  Hint: ", at)) != std::string::npos; at += 8)
    hints.push_back(section.substr(at + 8, section.find('\n', at) - at - 8));
  return hints;
}

// The form a hint offers: the words after its last ": " when they start
// with the name cond or "[", up to the closing ".", split at blanks, "$a"
// and "$b" inside double quotes standing for the words meant.
bool offered_form(const std::string& hint, const std::string& a, const std::string& b,
                  std::vector<std::string>* form) {
  size_t at = hint.rfind(": ");
  if (at == std::string::npos || hint.back() != '.') return false;
  std::string text = hint.substr(at + 2, hint.size() - at - 3);
  if (text.rfind("cond ", 0) != 0 && text.rfind("[ ", 0) != 0) return false;
  form->clear();
  for (size_t from = 0, end; from <= text.size(); from = end + 1) {
    end = std::min(text.find(' ', from), text.size());
    std::string word = text.substr(from, end - from);
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
      word = word.substr(1, word.size() - 2);
      for (const auto& [name, value] : {std::pair<std::string, std::string>{"$a", a}, {"$b", b}})
        for (size_t p; (p = word.find(name)) != std::string::npos;) word.replace(p, 2, value);
    }
    form->push_back(word);
  }
  return true;
}

class Hints : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(write_file(dir / "x", "older"));
    ASSERT_NO_FATAL_FAILURE(write_file(dir / "!", "newer"));
    ASSERT_TRUE(set_mtime(dir / "x", 1000000000, 0));
    ASSERT_TRUE(set_mtime(dir / "!", 1000000001, 0));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous_dir = here;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_dir.c_str()), 0); }

  // What "!" OP b meant: the strings compared, or the files' times.
  static bool meant(const std::string& op, const std::string& b) {
    if (op == "=" || op == "==") return b == "!";
    if (op == "!=") return b != "!";
    struct stat left = {}, right = {};
    if (stat("!", &left) != 0 || b.empty() || stat(b.c_str(), &right) != 0) return false;
    return left.st_mtime > right.st_mtime;  // -nt
  }

  // The hints of each list that has one, explained by the helper.
  std::map<size_t, std::string> explained_hints(const std::vector<std::vector<std::string>>& lists,
                                                bool bracket) {
    std::string input_path = dir / "lists";
    write_file(input_path, encoded(lists, bracket));
    int input = open(input_path.c_str(), O_RDONLY);
    EXPECT_GE(input, 0);
    run_options helper;
    helper.stdin_fd = input;
    for (char** entry = environ; *entry != nullptr; ++entry) helper.env.emplace_back(*entry);
    run_result r = run_program(COND_EXPLAIN_SWEEP_HELPER, {"hints"}, helper);
    close(input);
    EXPECT_EQ(r.status, 0) << r.child_error << r.err;
    std::map<size_t, std::string> sections;
    for (size_t at = 0, end; (end = r.out.find('\0', at)) != std::string::npos; at = end + 1) {
      size_t newline = r.out.find('\n', at);
      sections[std::stoul(r.out.substr(at, newline - at))] = r.out.substr(newline + 1, end - newline - 1);
    }
    return sections;
  }

  void sweep(bool bracket) {
    std::vector<std::string> letters = alphabet;
    if (bracket) letters.emplace_back("]");
    const auto lists = every_list(letters, longest_list);
    const auto sections = explained_hints(lists, bracket);
    std::vector<std::string> failures;
    std::map<std::string, long> seen;  // the hints by kind, so that none goes unchecked
    {
      in_process_sweep runs;
      for (const auto& [number, section] : sections) {
        const std::vector<std::string> words = as_cond(lists[number], bracket);
        const std::string what = describe_args(lists[number]) + ":\n" + section;
        auto fail = [&](const std::string& why) { failures.push_back(why + ": " + what); };
        run_options options;
        options.argv0 = words[0];
        const std::vector<std::string> hints = hint_lines(section);
        const bool equals_hint =
            !hints.empty() && hints[0] == "strings are compared with =, not ==: write = here.";
        const bool negation_hint = hints.size() == (equals_hint ? 2U : 1U);
        if (hints.size() > 2 || (!equals_hint && !negation_hint)) {
          fail("hints of no known kind");
          continue;
        }
        if (equals_hint) {
          std::vector<std::string> changed(words.begin() + 1, words.end());
          int mark = marked_word(words, section);
          if (mark < 1 || mark >= static_cast<int>(words.size()) || words[mark] != "==") {
            fail("the hint on == where the mark is not on ==");
            continue;
          }
          changed[mark - 1] = "=";
          run_result r = runs.run(changed, options);
          seen[negation_hint ? "== before the hint on !" : "=="]++;
          if (!negation_hint && !r.err.empty()) fail("with = in place of == the list is malformed: " + r.err);
        }
        if (!negation_hint) continue;
        // The last three words begin with "!": its place, the operator and
        // the right word; a list of four negates them once more.
        const int expression = static_cast<int>(lists[number].size()) - (bracket ? 1 : 0);
        const int start = expression == 4 ? 2 : 1;
        const std::string op = words[start + 1], b = words[start + 2];
        std::vector<std::string> form;
        const bool offers = offered_form(hints.back(), "!", b, &form);
        if (op == "-eq") {
          seen["! before -eq"]++;
          if (offers) fail("a form offered for an integer comparison");
          continue;
        }
        seen[std::string("! before ") + op + (expression == 4 ? ", of four" : "")]++;
        if (!offers || form.empty() || form[0] != words[0]) {
          fail("no form, or one under another name");
          continue;
        }
        run_options form_options;
        form_options.argv0 = form[0];
        run_result r = runs.run(std::vector<std::string>(form.begin() + 1, form.end()), form_options);
        const bool want = meant(op, b) != (expression == 4);
        if (!r.err.empty())
          fail("the offered form " + describe_args(form) + " is malformed: " + r.err);
        else if ((r.status == 0) != want)
          fail("the offered form " + describe_args(form) + " answers " + std::to_string(r.status));
        if (failures.size() >= 5) break;
      }
    }
    for (const auto& failure : failures) ADD_FAILURE() << failure;
    std::vector<std::string> kinds = {
        "==", "== before the hint on !", "! before -eq", "! before =", "! before !=", "! before -nt"};
    if (longest_list - (bracket ? 1 : 0) >= 4)
      kinds.insert(kinds.end(), {"! before =, of four", "! before -nt, of four"});
    for (const std::string& kind : kinds) EXPECT_GT(seen[kind], 0) << "no list got the hint " << kind;
  }

  temp_dir dir;
  std::string previous_dir;
};

TEST_F(Hints, EveryFormIsWellFormedInPlainForm) { sweep(false); }

TEST_F(Hints, EveryFormIsWellFormedInBracketForm) { sweep(true); }

}  // namespace
