// The short lists that the sweeps over cond-explain's layers run
// (agreement_test.cpp, hints_test.cpp), and their encoding for the
// helper that runs them (sweep_helper.cpp).
#pragma once

#include <string>
#include <vector>

// Every list of 0 to longest words from the letters, in counting order.
inline std::vector<std::vector<std::string>> every_list(const std::vector<std::string>& letters,
                                                        int longest) {
  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> words;
  lists.emplace_back();
  for (size_t from = 0; from < lists.size(); ++from) {
    if (static_cast<int>(lists[from].size()) == longest) continue;
    for (const auto& letter : letters) {
      words = lists[from];
      words.push_back(letter);
      lists.push_back(words);
    }
  }
  return lists;
}

// The helper's input: a word count byte, then NUL-ended words; in the
// bracket form "[" first.
inline std::string encoded(const std::vector<std::vector<std::string>>& lists, bool bracket) {
  std::string text;
  for (const auto& list : lists) {
    text += static_cast<char>(list.size() + (bracket ? 1 : 0));
    if (bracket) text += std::string("[") + '\0';
    for (const auto& w : list) text += w + '\0';
  }
  return text;
}
