// The words a primary took otherwise than their look suggests (surprises.h).
// A unary primary's operator and a binary primary's operator are taken as
// what they are; every other word of a primary is an operand (a "-l" that
// makes a length has no other role), or the one word of a primary of one
// word, and is named when it is also a keyword or an operator, with its
// side when the primary has two. "-a" as a unary operator is named too: it
// reads as the connective. So is a "-l" beside "=" or "!=", which makes no
// length there.
#include "explain/surprises.h"

#include "base/text.h"
#include "base/words.h"
#include "eval/operators.h"

namespace {

// What the word would be elsewhere, or null for a plain word; operators
// name themselves behind the text ("the unary test -n").
const char* role_of(const char* word, int* names_itself) {
  *names_itself = 0;
  // Every keyword and operator starts with one of these.
  if (word[0] != '!' && word[0] != '(' && word[0] != ')' && word[0] != '-' && word[0] != '=') return nullptr;
  if (word_is(word, "!")) return "the negation \"!\"";
  if (word_is(word, "(")) return "the opening of a group";
  if (word_is(word, ")")) return "the closing of a group";
  if (word_is(word, "-a")) return "the connective \"and\"";
  if (word_is(word, "-o")) return "the connective \"or\"";
  *names_itself = 1;
  if (is_binary_operator(word)) return "the comparison operator ";
  if (is_dash_letter(word) && is_unary_operator(static_cast<unsigned char>(word[1])))
    return "the unary test ";
  return nullptr;
}

// "-l" makes a length for the integer comparisons alone: "=" and "!="
// skip it and compare the word behind it as it is. Which sides have such
// a "-l": 1 the left, 2 the right, 3 both, 0 none.
int unused_lengths(const run_view& run, const primary& p, const event& b) {
  const char* op = run.words[b.number];
  if (!word_is(op, "=") && !word_is(op, "!=")) return 0;
  const int left = b.index - p.start == 1;    // a "-l" before the left operand
  const int right = b.other - b.number == 2;  // and before the right one
  return left + 2 * right;
}

void put_unused_lengths(const run_view& run, const primary& p, const event& b, int level) {
  const int sides = unused_lengths(run, p, b);
  if (sides == 0) return;
  const char* op = run.words[b.number];
  const int left = sides & 1, right = sides & 2;
  put_indent(level);
  if (left && right)
    put("Neither -l makes a length here: ");
  else
    put(left ? "The -l on the left makes no length here: " : "The -l on the right makes no length here: ");
  put_word(op);
  put(" compares the words ");
  put_word(run.words[b.index]);
  put(" and ");
  put_word(run.words[b.other]);
  put(" as strings; lengths are compared with ");
  put(word_is(op, "=") ? "-eq" : "-ne");
  put(".\n");
}

// What put_surprises says of the word at i of a finished primary: the
// word's role elsewhere (names_itself as role_of sets it), "-a" as the
// unary test (unary_a), or nothing (null, unary_a 0).
const char* surprise_at(const run_view& run, const primary& p, const event* binary, int i, int* names_itself,
                        int* unary_a) {
  const char* word = run.words[i];
  *unary_a = 0;
  if (binary != nullptr ? i == binary->number : i == p.start && !is_lone_word(p)) {  // the operator
    *unary_a = binary == nullptr && word_is(word, "-a");
    return nullptr;
  }
  return role_of(word, names_itself);
}

// 1 when another word of the primary is the same as the one at i.
int has_twin(const run_view& run, const primary& p, int i) {
  for (int j = p.start; j < p.end; ++j)
    if (j != i && word_is(run.words[j], run.words[i])) return 1;
  return 0;
}

// The word at i as its line names it: "The word W", with its side in a
// comparison ("on the left"), which tells equal operands apart; where
// nothing else would, as in "-a -a", by its place: "The third word, W,".
void put_subject(const run_view& run, const primary& p, int i, const event* binary) {
  if (binary != nullptr || !has_twin(run, p, i)) {
    put("The word ");
    put_word(run.words[i]);
    if (binary != nullptr) put(i == binary->index ? " on the left" : " on the right");
    return;
  }
  put("The ");
  put_ordinal(static_cast<unsigned>(i));
  put(" word, ");
  put_word(run.words[i]);
  put_char(',');
}

}  // namespace

int has_surprises(const run_view& run, const primary& p) {
  if (p.end < 0) return 0;
  const event* binary = find_event(p, event_binary);
  if (binary != nullptr && unused_lengths(run, p, *binary) != 0) return 1;
  for (int i = p.start; i < p.end; ++i) {
    int names_itself = 0, unary_a = 0;
    if (surprise_at(run, p, binary, i, &names_itself, &unary_a) != nullptr || unary_a) return 1;
  }
  return 0;
}

void put_surprises(const run_view& run, const primary& p, int level) {
  if (p.end < 0) return;
  const event* binary = find_event(p, event_binary);
  int lone = is_lone_word(p);
  if (binary != nullptr) put_unused_lengths(run, p, *binary, level);
  for (int i = p.start; i < p.end; ++i) {
    const char* word = run.words[i];
    int names_itself = 0, unary_a = 0;
    const char* role = surprise_at(run, p, binary, i, &names_itself, &unary_a);
    if (unary_a) {
      put_indent(level);
      put_subject(run, p, i, binary);
      put(" is the unary test here, true when the file exists (as -e), not the connective \"and\".\n");
    }
    if (role == nullptr) continue;
    put_indent(level);
    put_subject(run, p, i, binary);
    put(lone ? " is a primary of one word here, not " : " is an operand here, not ");
    put(role);
    if (names_itself) put_word(word);
    put(".\n");
  }
}
