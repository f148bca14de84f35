// A list of words in the shape main, execve and the option scanner take:
// owned copies of the words and a null-terminated array of pointers to them.
// Whoever takes the array may reorder it, as the option scanner does;
// current() reads the order back.
#pragma once

#include <string>
#include <vector>

class word_list {
 public:
  explicit word_list(std::vector<std::string> words) : words_(std::move(words)) {
    for (auto& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  // The pointers point into the object itself.
  word_list(const word_list&) = delete;
  word_list& operator=(const word_list&) = delete;

  int count() const { return static_cast<int>(words_.size()); }
  char** list() { return pointers_.data(); }
  std::vector<std::string> current() const {
    return std::vector<std::string>(pointers_.begin(), pointers_.end() - 1);
  }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};
