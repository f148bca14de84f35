// Captures what the test's own process writes on one of its descriptors
// (1 or 2): from construction the descriptor points at a fresh in-memory
// file; text() reads what was written so far, finish() points the
// descriptor back and returns everything written meanwhile.
// The C library's buffers are flushed at both ends, so that what it held
// back lands on the right side.
#pragma once

#include <string>

class output_capture {
 public:
  explicit output_capture(int target);
  ~output_capture();  // points the descriptor back if finish() was not called
  output_capture(const output_capture&) = delete;
  output_capture& operator=(const output_capture&) = delete;

  std::string text() const;
  std::string finish();

 private:
  void restore();
  int target_;
  int file_;
  int saved_;
};
