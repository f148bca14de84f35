// The words a primary took otherwise than their look suggests (surprises.h).
// A unary primary's operator and a binary primary's operator are taken as
// what they are; every other word of a primary is an operand (a "-l" that
// makes a length has no other role), or the one word of a primary of one
// word, and is named when it is also a keyword or an operator, with its
// side when the primary has two. "-a" as a unary operator is named too: it
// reads as the connective. So is a "-l" beside "=" or "!=", which makes no
// length there.
#include "explain/surprises.h"

#include "base/words.h"
#include "eval/operators.h"
#include "explain/text.h"

namespace {

// What the word would be elsewhere, or null for a plain word; operators
// name themselves behind the text ("the unary test -n").
const char* role_of(const char* word, int* names_itself) {
  *names_itself = 0;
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
// skip it and compare the word behind it as it is.
void put_unused_lengths(const run_view& run, const primary& p, const event& b, int level) {
  const char* op = run.words[b.number];
  if (!word_is(op, "=") && !word_is(op, "!=")) return;
  const int left = b.index - p.start == 1;    // a "-l" before the left operand
  const int right = b.other - b.number == 2;  // and before the right one
  if (!left && !right) return;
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

}  // namespace

void put_surprises(const run_view& run, const primary& p, int level) {
  if (p.end < 0) return;
  const event* binary = find_event(p, event_binary);
  int lone = is_lone_word(p);
  if (binary != nullptr) put_unused_lengths(run, p, *binary, level);
  for (int i = p.start; i < p.end; ++i) {
    const char* word = run.words[i];
    if (binary != nullptr ? i == binary->number : i == p.start && !lone) {  // the operator
      if (binary == nullptr && word_is(word, "-a")) {
        put_indent(level);
        put("The word -a is the unary test here, true when the file exists (as -e), not the connective "
            "\"and\".\n");
      }
      continue;
    }
    int names_itself = 0;
    const char* role = role_of(word, &names_itself);
    if (role == nullptr) continue;
    put_indent(level);
    put("The word ");
    put_word(word);
    if (binary != nullptr) put(i == binary->index ? " on the left" : " on the right");
    put(lone ? " is a primary of one word here, not " : " is an operand here, not ");
    put(role);
    if (names_itself) put_word(word);
    put(".\n");
  }
}
