// The words a primary took otherwise than their look suggests (surprises.h).
// A unary primary's operator and a binary primary's operator are taken as
// what they are; every other word of a primary is an operand (a "-l" that
// makes a length has no other role), or the one word of a primary of one
// word, and is named when it is also a keyword or an operator. "-a" as a
// unary operator is named too: it reads as the connective.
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

// What put_surprises says of the word at i of a finished primary: the
// word's role elsewhere (names_itself as role_of sets it), "-a" as the
// unary test (unary_a), or nothing (null, unary_a 0).
const char* surprise_at(const run_view& run, const primary& p, int i, int* names_itself, int* unary_a) {
  const event* binary = find_event(p, event_binary);
  const char* word = run.words[i];
  *unary_a = 0;
  if (binary != nullptr ? i == binary->number : i == p.start && !is_lone_word(p)) {  // the operator
    *unary_a = binary == nullptr && word_is(word, "-a");
    return nullptr;
  }
  return role_of(word, names_itself);
}

}  // namespace

int has_surprises(const run_view& run, const primary& p) {
  if (p.end < 0) return 0;
  for (int i = p.start; i < p.end; ++i) {
    int names_itself = 0, unary_a = 0;
    if (surprise_at(run, p, i, &names_itself, &unary_a) != nullptr || unary_a) return 1;
  }
  return 0;
}

void put_surprises(const run_view& run, const primary& p, int level) {
  if (p.end < 0) return;
  int lone = is_lone_word(p);
  for (int i = p.start; i < p.end; ++i) {
    const char* word = run.words[i];
    int names_itself = 0, unary_a = 0;
    const char* role = surprise_at(run, p, i, &names_itself, &unary_a);
    if (unary_a) {
      put_indent(level);
      put("The word -a is the unary test here, true when the file exists (as -e), not the connective "
          "\"and\".\n");
    }
    if (role == nullptr) continue;
    put_indent(level);
    put("The word ");
    put_word(word);
    put(lone ? " is a primary of one word here, not " : " is an operand here, not ");
    put(role);
    if (names_itself) put_word(word);
    put(".\n");
  }
}
