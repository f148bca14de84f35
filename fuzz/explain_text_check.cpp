// The explanation's own consistency (explain_text_check.h). The sections
// are found by their headings; the structure gives each primary's words,
// so that a primary's line is read as "[k] WORDS: VALUE" whatever bytes
// its words hold.
#include "explain_text_check.h"

#include <map>
#include <string_view>
#include <vector>

namespace {

using std::string_view;

// The body is a view into the text given to explain_text_problem, so a line is valid only as long
// as that text. The two measures serve different readers: section() compares indent,
// combination_check compares depth.
struct line {
  int indent;        // leading spaces
  int depth;         // the node depth it shows: from "(level N) ", else indent / 2
  string_view body;  // the rest, behind any "(level N) "
};

bool starts(string_view s, string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A deep node stops indenting and names its depth instead: "(level N) ".
int explicit_level(string_view* body) {
  // On -1 the body is left as it was. "(level 12) x" has its ") " at 9, so the digits at 7 and 8
  // give 12 and eleven characters are removed; a close of 7 would mean no digits at all.
  if (!starts(*body, "(level ")) return -1;
  size_t close = body->find(") ");
  if (close == string_view::npos || close <= 7) return -1;
  int level = 0;
  for (size_t i = 7; i < close; ++i) {
    // The bound is tested before the multiplication, so the largest result is 1000000009 and the
    // int cannot overflow.
    if ((*body)[i] < '0' || (*body)[i] > '9' || level > 100000000) return -1;
    level = level * 10 + ((*body)[i] - '0');
  }
  body->remove_prefix(close + 2);
  return level;
}

// A blank line stays in the list with an empty body, and a last line without a newline is taken
// too. An odd indent rounds down: 5 spaces are depth 2.
std::vector<line> lines_of(string_view text) {
  std::vector<line> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    string_view whole = text.substr(0, end);
    size_t indent = whole.find_first_not_of(' ');
    if (indent == string_view::npos) indent = whole.size();
    string_view body = whole.substr(indent);
    int level = explicit_level(&body);
    int depth = level >= 0 ? level : static_cast<int>(indent / 2);
    lines.push_back({static_cast<int>(indent), depth, body});
    text = end == string_view::npos ? string_view() : text.substr(end + 1);
  }
  return lines;
}

// "true" or "false" at the start of s, as 1 or 0; -1 for anything else.
int truth_at(string_view s, size_t* length = nullptr) {
  // Only the start of s is looked at. A caller that must know what follows the word uses the
  // length, or compares the size itself.
  if (starts(s, "true")) {
    if (length) *length = 4;
    return 1;
  }
  if (starts(s, "false")) {
    if (length) *length = 5;
    return 0;
  }
  return -1;
}

// "[k] " at the start of s: k, and the rest behind it; -1 when not.
int label_at(string_view s, string_view* rest) {
  // "[12] -f x" gives 12 and leaves "-f x" in rest. Empty brackets are refused, and rest is
  // written only on success.
  if (!starts(s, "[")) return -1;
  size_t close = s.find("] ");
  if (close == string_view::npos || close < 2) return -1;
  int k = 0;
  for (size_t i = 1; i < close; ++i) {
    if (s[i] < '0' || s[i] > '9' || k > 100000000) return -1;
    k = k * 10 + (s[i] - '0');
  }
  *rest = s.substr(close + 2);
  return k;
}

// The lines of a section: those behind its heading (at the heading's
// indentation) that are indented further.
std::vector<line> section(const std::vector<line>& lines, string_view heading) {
  // Only the first line equal to the heading counts. A missing heading and a heading with nothing
  // below it both give an empty vector.
  std::vector<line> found;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].body != heading) continue;
    for (size_t j = i + 1; j < lines.size() && lines[j].indent > lines[i].indent; ++j)
      found.push_back(lines[j]);
    break;
  }
  return found;
}

// Evaluates the tree from its flat list of lines, where a parent stands before its children. It
// keeps references only, so both containers must outlive it; problem is meaningful once node() has
// returned -1.
class combination_check {
 public:
  combination_check(const std::vector<line>& nodes, const std::map<int, int>& primaries)
      : nodes_(nodes), primaries_(primaries) {}

  // The value of the node at i, checked with everything below it; -1 and
  // the problem when something does not add up.
  int node(size_t* i) {
    const line& at = nodes_[*i];
    ++*i;
    std::vector<int> children;
    // Each call leaves *i behind the whole subtree it read. With depths 1, 2, 3, 2 the top takes
    // the second line as a child, that child takes the third, and the loop goes on with the
    // fourth.
    while (*i < nodes_.size() && nodes_[*i].depth > at.depth) {
      if (nodes_[*i].depth != at.depth + 1)
        return wrong("a node more than one level below its parent", nodes_[*i]);
      int value = node(i);
      // Passed up without another call of wrong(), so the message still names the innermost line
      // at fault.
      if (value < 0) return -1;
      children.push_back(value);
    }
    string_view body = at.body, rest;
    int k = label_at(body, &rest);
    if (k >= 0) {
      int value = truth_at(rest);
      auto stated = primaries_.find(k);
      if (value < 0 || !children.empty()) return wrong("a primary's node is not \"[k] VALUE\"", at);
      if (stated == primaries_.end())
        return wrong("a node names a primary that the Primaries section does not", at);
      if (stated->second != value) return wrong("a primary's value differs from its line in Primaries", at);
      return value;
    }
    if (starts(body, "( ... ): ")) {
      int value = truth_at(body.substr(9));
      // An unreadable value is -1 and a child is 0 or 1, so this comparison refuses it as well.
      if (children.size() != 1 || value != children[0])
        return wrong("a group's value is not its content's", at);
      return value;
    }
    bool is_not = starts(body, "!: not "), is_and = starts(body, "-a: "), is_or = starts(body, "-o: ");
    if (!is_not && !is_and && !is_or) return wrong("a line of the combination names no connective", at);
    size_t equals = body.rfind(" = ");
    if (equals == string_view::npos) return wrong("a connective's line has no \" = \"", at);
    int value = truth_at(body.substr(equals + 3));
    string_view parts = body.substr(is_not ? 7 : 4, equals - (is_not ? 7 : 4));
    std::vector<int> stated;
    string_view joiner = is_and ? " and " : " or ";
    // "-a: true and false = false" has the parts "true and false", which become 1 and 0. A
    // negation may state one operand only, so anything behind its first word is refused.
    for (;;) {
      size_t length = 0;
      int part = truth_at(parts, &length);
      if (part < 0) return wrong("a connective's operand is no truth value", at);
      stated.push_back(part);
      parts = parts.substr(length);
      if (parts.empty()) break;
      if (is_not || !starts(parts, joiner)) return wrong("a connective's operands are not joined by it", at);
      parts = parts.substr(joiner.size());
    }
    // This must come before children[0] is read: stated holds at least one value here, so equality
    // also proves that there is a child.
    if (stated != children) return wrong("a connective states values its operands do not have", at);
    int combined = is_not ? !children[0] : is_and ? 1 : 0;
    if (is_not && children.size() != 1) return wrong("a negation of more than one operand", at);
    // The fold starts from 1 for -a and 0 for -o, which leave the operands' result unchanged; a
    // negation's value passes through as it is.
    for (int c : children) combined = is_and ? combined & c : is_or ? combined | c : combined;
    if (children.empty() || value != combined)
      return wrong("a connective's value is not what its operands make", at);
    return value;
  }

  std::string problem;

 private:
  int wrong(const char* what, const line& at) {
    problem = std::string(what) + ": \"" + std::string(at.body) + "\"";
    return -1;
  }
  const std::vector<line>& nodes_;
  const std::map<int, int>& primaries_;
};

}  // namespace

// Returns an empty string when the text is consistent, else the first problem found. Malformed,
// help and version verdicts are settled before any section is read.
std::string explain_text_problem(const std::string& text, int status, bool has_diagnostic) {
  if (text.find('\0') != std::string::npos) return "a NUL byte in the explanation";
  if (text.empty() || text.back() != '\n') return "the explanation does not end with a whole line";
  std::vector<line> lines = lines_of(text);
  const line* result = nullptr;
  for (const line& l : lines)
    if (l.indent == 0 && starts(l.body, "Result: ")) result = &l;
  if (result == nullptr) return "no Result line";
  // For "Result: false, exit status 1." this suffix is cut off and "false" remains as the verdict.
  const std::string stated_status = ", exit status " + std::to_string(status) + ".";
  string_view body = result->body.substr(8);
  if (body.size() < stated_status.size() || body.substr(body.size() - stated_status.size()) != stated_status)
    return "the Result line does not state the exit status " + std::to_string(status);
  string_view verdict = body.substr(0, body.size() - stated_status.size());
  if (verdict == "malformed")
    return status == 1 && has_diagnostic ? "" : "malformed without a diagnostic and status 1";
  if (verdict == "the help text" || verdict == "the version line")
    return status == 0 ? "" : "help or version, not 0";
  int result_value = truth_at(verdict);
  // The size check refuses a verdict that merely begins with a truth word.
  if (result_value < 0 || verdict.size() != (result_value ? 4U : 5U))
    return "a Result line of no known verdict";
  if (result_value != (status == 0)) return "the Result line's verdict is not its exit status";

  // Each primary's words from the structure, then its stated value.
  std::map<int, string_view> words;
  for (const line& l : section(lines, "Structure:")) {
    string_view rest;
    int k = label_at(l.body, &rest);
    if (k >= 0) words[k] = rest;
  }
  std::map<int, int> values;
  for (const line& l : section(lines, "Primaries:")) {
    string_view rest;
    int k = label_at(l.body, &rest);
    if (k < 0 || l.indent != 2) continue;
    auto w = words.find(k);
    if (w == words.end()) return "primary [" + std::to_string(k) + "] is not in the structure";
    // Knowing the words settles where the value starts: for the words "-f a: true", the line "-f
    // a: true: false" states false, not true.
    if (!starts(rest, w->second) || !starts(rest.substr(w->second.size()), ": "))
      return "primary [" + std::to_string(k) + "]'s line does not restate its words";
    size_t length = 0;
    int value = truth_at(rest.substr(w->second.size() + 2), &length);
    if (value < 0) return "primary [" + std::to_string(k) + "] states no value";
    values[k] = value;
  }
  std::vector<line> combined = section(lines, "Combined:");
  // Lines that another part of the explanation adds behind the tree.
  while (!combined.empty() && starts(combined.back().body, "Decided by")) combined.pop_back();
  // Without a tree, a sole primary must equal the result itself, and no primaries at all is
  // accepted.
  if (combined.empty()) {
    if (values.size() > 1) return "several primaries and no Combined section";
    if (values.size() == 1 && values.begin()->second != result_value)
      return "the sole primary's value is not the result";
    return "";
  }
  combination_check check(combined, values);
  size_t i = 0;
  int top = check.node(&i);
  if (top < 0) return check.problem;
  // A second line at the top's depth ends the top node's loop early and leaves i short of the end.
  if (i != combined.size()) return "the Combined section has more than one top node";
  if (top != result_value) return "the combination's value is not the result";
  return "";
}
