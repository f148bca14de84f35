// The checks of a trace record (trace_record_check.h).
#include "trace_record_check.h"

#include "shell_word_reader.h"
#include "trace/shared/trace_run.h"

namespace {

bool starts_at(const std::string& text, size_t at, const std::string& prefix) {
  return text.compare(at, prefix.size(), prefix) == 0;
}

// Whether the record shows the file quoted for the shell: where it
// begins with a blank, or holds a control byte, which would break the
// record's lines.
bool shown_quoted(const std::string& file) {
  if (file.empty() || file[0] == ' ' || file[0] == '\t') return true;
  for (unsigned char c : file)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// The header up to the first word's blank behind the file: the line, then
// the name as it was called by, byte for byte.
std::string header_rest(const traced_call& call) {
  std::string start = ":" + call.line;
  if (call.in_function) start += " (in " + call.function + ")";
  return start + ": " + call.words[0];
}

// The header behind the words: " -> ", the verdict, ", status N\n". The
// end of the header, or npos with the problem said.
size_t answer_end(const std::string& record, size_t at, const traced_call& call, std::string* problem) {
  if (!starts_at(record, at, " -> ")) {
    *problem = "the words are not followed by \" -> \"";
    return std::string::npos;
  }
  at += 4;
  static const char* const verdicts[] = {"true", "false", "malformed", "the help text", "the version line"};
  std::string verdict;
  for (const char* v : verdicts)
    if (starts_at(record, at, std::string(v) + ", ")) verdict = v;
  if (verdict.empty()) {
    *problem = "no verdict after \" -> \"";
    return std::string::npos;
  }
  if ((verdict == "true" && call.status != 0) || (verdict == "false" && call.status == 0)) {
    *problem = "the verdict \"" + verdict + "\" does not fit status " + std::to_string(call.status);
    return std::string::npos;
  }
  at += verdict.size();
  const std::string status = ", status " + std::to_string(static_cast<unsigned>(call.status)) + "\n";
  if (!starts_at(record, at, status)) {
    *problem = "the header does not end with \"" + status.substr(0, status.size() - 1) + "\" and a newline";
    return std::string::npos;
  }
  return at + status.size();
}

// One word of the header at `at` (behind its blank): read back as the
// shell reads it, and for a word beyond the limit its shortening behind
// it. Where the word ends, or npos with the problem said.
size_t word_end(const std::string& record, size_t at, const std::string& word, size_t limit,
                std::string* problem) {
  if (limit == 0 || word.size() <= limit) {
    shell_word_read back = read_shell_word(record, at);
    if (!back.ok)
      *problem = "is not one word for the shell: " + back.problem;
    else if (back.bytes != word)
      *problem = "reads back as other bytes";
    return problem->empty() ? back.end : std::string::npos;
  }
  // The quoted first bytes end where the shortening starts: the first
  // place behind which "...(N bytes)" follows that reads back so.
  const std::string shortening = "...(" + std::to_string(word.size()) + " bytes)";
  for (size_t end = record.find(shortening, at); end != std::string::npos;
       end = record.find(shortening, end + 1)) {
    shell_word_read back = read_shell_word(record.substr(at, end - at));
    if (back.ok && back.end == end - at && back.bytes == word.substr(0, limit))
      return end + shortening.size();
  }
  *problem = "is not its first " + std::to_string(limit) + " bytes and \"" + shortening + "\"";
  return std::string::npos;
}

// The kinds against the verdict of the header and the lines below it.
std::string kinds_problem(const std::string& record, size_t body, const traced_call& call) {
  const size_t verdict = record.rfind(" -> ", body);
  const bool malformed = record.compare(verdict, 14, " -> malformed,") == 0;
  const bool is_false = record.compare(verdict, 10, " -> false,") == 0;
  if (((call.kinds & call_malformed) != 0) != malformed)
    return "counted as malformed otherwise than its verdict";
  if (((call.kinds & call_false) != 0) != is_false) return "counted as false otherwise than its verdict";
  if ((call.kinds & call_surprising) != 0 &&
      (malformed || record.find("\n  [", body - 1) == std::string::npos))
    return "counted as surprising, with no primary's line in its record";
  return "";
}

}  // namespace

std::string trace_record_problem(const std::string& record, const traced_call& call) {
  if (record.find('\0') != std::string::npos) return "a NUL byte in the record";
  if (record.empty() || record.back() != '\n') return "the record does not end with a newline";
  size_t at = 0;
  if (!shown_quoted(call.file)) {
    if (!starts_at(record, 0, call.file)) return "the header does not start with the file as it is";
    at = call.file.size();
  } else {
    // The quoted file ends where the rest of the header starts: the first
    // place where what stands before reads back as the file.
    const std::string rest = header_rest(call);
    at = std::string::npos;
    for (size_t end = record.find(rest); end != std::string::npos && at == std::string::npos;
         end = record.find(rest, end + 1)) {
      shell_word_read file = read_shell_word(record.substr(0, end), 0);
      if (file.ok && file.end == end && file.bytes == call.file) at = end;
    }
    if (at == std::string::npos) return "the header's quoted file does not read back as the file";
  }
  const std::string rest = header_rest(call);
  if (!starts_at(record, at, rest))
    return "the header does not go on with the place and the name as they are";
  at += rest.size();
  for (size_t i = 1; i < call.words.size(); ++i) {
    const std::string which = "word " + std::to_string(i);
    if (!starts_at(record, at, " ")) return which + " does not follow a blank";
    std::string problem;
    at = word_end(record, at + 1, call.words[i], call.shown_limit, &problem);
    if (at == std::string::npos) return which + " " + problem;
  }
  std::string problem;
  at = answer_end(record, at, call, &problem);
  if (at == std::string::npos) return problem;
  // Every line below the header stands behind the margin.
  for (size_t line = at; line < record.size(); line = record.find('\n', line) + 1)
    if (!starts_at(record, line, "  "))
      return "a line below the header without the margin, at byte " + std::to_string(line);
  return kinds_problem(record, at, call);
}
