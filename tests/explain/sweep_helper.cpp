// The other side of the agreement sweep (agreement_test.cpp): cond-explain's
// layers in this process answer a whole sweep read from standard input, so
// that hundreds of thousands of runs cost no process each. The test's own
// process holds cond's layers; the two copies share every name and cannot
// be linked into one program.
//
// Input: lists, each one byte with its number of words and then the words,
// each ended by a NUL; the first word "[" asks for the bracket form, as it
// does of cond-explain. Output, for each list: the exit status as one digit,
// what the run wrote to standard error, and a NUL. The explanation itself is
// only checked to end with the same status ("exit status N.\n") and to call
// the list malformed exactly when the run wrote a diagnostic; a run whose
// explanation does not answers the digit 9, which cond never gives.
//
// With the argument "hints" (hints_test.cpp), only the lists whose
// explanation has a hint are answered: the list's number in the input
// (from 0) and a newline, then the explanation's Malformed section (the
// mark and the hints), and a NUL.
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "explain/explain.h"

namespace {

std::string out_text, err_text;  // what the current run wrote

}  // namespace

extern "C" ssize_t __real_writev(int descriptor, const iovec* pieces, int count);

extern "C" ssize_t __wrap_writev(int descriptor, const iovec* pieces, int count) {
  if (descriptor != 1 && descriptor != 2) return __real_writev(descriptor, pieces, count);
  std::string& sink = descriptor == 1 ? out_text : err_text;
  ssize_t written = 0;
  for (int i = 0; i < count; ++i) {
    sink.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
    written += static_cast<ssize_t>(pieces[i].iov_len);
  }
  return written;
}

int main(int argc, char** argv) {
  const bool hints = argc > 1 && std::string(argv[1]) == "hints";
  size_t number = 0;
  std::string input(std::istreambuf_iterator<char>(std::cin), {});
  std::string answers;
  std::vector<std::string> words;
  std::vector<char*> vector;
  std::string own_name = "cond-explain";
  for (size_t at = 0; at < input.size();) {
    size_t n = static_cast<unsigned char>(input[at++]);
    words.assign(1, own_name);
    for (size_t i = 0; i < n; ++i) {
      size_t end = input.find('\0', at);
      words.push_back(input.substr(at, end - at));
      at = end + 1;
    }
    vector.clear();
    for (auto& w : words) vector.push_back(w.data());
    vector.push_back(nullptr);
    out_text.clear();
    err_text.clear();
    int status = explain_run(static_cast<int>(words.size()), vector.data());
    if (hints) {
      size_t from = out_text.find("\nMalformed: ");
      if (from != std::string::npos && out_text.find("\n  Hint: ", from) != std::string::npos)
        answers += std::to_string(number) + "\n" +
                   out_text.substr(from + 1, out_text.rfind("Result: ") - from - 1) + '\0';
      ++number;
      continue;
    }
    std::string ending = "exit status " + std::to_string(status) + ".\n";
    bool consistent = out_text.size() >= ending.size() &&
                      out_text.compare(out_text.size() - ending.size(), ending.size(), ending) == 0;
    consistent =
        consistent && (out_text.find("\nResult: malformed, ") != std::string::npos) == !err_text.empty();
    answers += static_cast<char>('0' + (consistent ? status : 9));
    answers += err_text;
    answers += '\0';
  }
  std::fwrite(answers.data(), 1, answers.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
