// Table-driven checks of whole runs of the binary: one case is an argument
// vector and the exit status, standard error and standard output it must
// give; the run's options give the name it runs under, its environment,
// descriptors and ids. Standard output is expected empty unless the case
// says otherwise: only the help text and the version line go there.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run.h"

// The diagnostics as the program prints them under the name "cond".
inline const std::string argument_expected = "cond: argument expected\n";
inline const std::string too_many = "cond: too many arguments\n";
inline std::string unary_expected(const std::string& word) {
  return "cond: " + word + ": unary operator expected\n";
}
inline std::string binary_expected(const std::string& word) {
  return "cond: " + word + ": binary operator expected\n";
}
inline std::string paren_expected(const std::string& found) {
  return "cond: ')' expected, found " + found + "\n";
}

// The version line, the same under every name.
inline const std::string version_line = "cond - Olm quillkit 1.12\n";

struct run_case {
  std::vector<std::string> args;  // the words behind entry 0
  int status;                     // expected exit status
  std::string err;                // expected standard error, byte for byte
  std::string out;                // expected standard output, byte for byte
};

// Readable rendering of a vector for failure messages: each word quoted,
// control bytes and bytes above 127 escaped, long vectors cut short.
inline std::string describe_args(const std::vector<std::string>& args) {
  std::string text = "[";
  size_t shown = 0;
  for (const auto& word : args) {
    if (shown == 12) {
      text += " ... (" + std::to_string(args.size()) + " words)";
      break;
    }
    text += shown++ ? " \"" : "\"";
    for (unsigned char c : word) {
      if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
        char buf[8];
        snprintf(buf, sizeof buf, "\\x%02x", c);
        text += buf;
      } else {
        text += static_cast<char>(c);
      }
    }
    text += '"';
  }
  return text + "]";
}

// The run a case makes, for failure messages.
inline std::string describe_run(const run_case& c, const run_options& options) {
  std::string text = options.no_argv0 ? std::string("no entry 0") : "argv0 \"" + options.argv0 + "\"";
  text += ", words " + describe_args(c.args);
  if (!options.env.empty()) text += ", environment " + describe_args(options.env);
  if (options.ids) text += ", as uid " + std::to_string(options.ids->effective_uid);
  return text;
}

// Runs one case and compares everything the child answered.
inline void expect_run(const run_case& c, const run_options& options = {}) {
  SCOPED_TRACE(describe_run(c, options));
  run_result r = run_cond(c.args, options);
  if (!r.child_error.empty()) {
    ADD_FAILURE() << "the child never ran cond: " << r.child_error;
    return;
  }
  EXPECT_EQ(r.signal, 0) << "terminated by a signal";
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

// The same for one vector written out at the call.
inline void expect_run(const std::vector<std::string>& args, int status, const std::string& err = "",
                       const run_options& options = {}) {
  expect_run(run_case{args, status, err}, options);
}

inline void expect_runs(const std::vector<run_case>& cases, const run_options& options = {}) {
  for (const auto& c : cases) expect_run(c, options);
}
