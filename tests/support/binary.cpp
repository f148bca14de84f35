/*
 * Resolves the paths of the binaries under test, letting a non-empty environment variable override
 * the path compiled in, and copies a built file where other users can exec it.
 */
#include "binary.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "temp_dir.h"

#ifndef COND_BINARY
#error "COND_BINARY must name the binary under test"
#endif
#ifndef COND_EXPLAIN_BINARY
#error "COND_EXPLAIN_BINARY must name the cond-explain under test"
#endif

namespace {

std::string built_or_named(const char* variable, const char* built) {
  const char* named = std::getenv(variable);
  return named != nullptr && named[0] != '\0' ? named : built;
}

}  // namespace

std::string cond_binary() { return built_or_named("COND_TEST_BINARY", COND_BINARY); }

std::string explain_binary() { return built_or_named("COND_TEST_EXPLAIN_BINARY", COND_EXPLAIN_BINARY); }

const std::string& cond_binary_for_any_user() {
  // /tmp, not TMPDIR: the copy is only worth making where everyone can enter.
  static const temp_dir dir("/tmp");
  static const std::string copy = copy_for_any_user(cond_binary(), dir);
  return copy;
}

std::string copy_for_any_user(const std::string& file, const temp_dir& dir) {
  // Keeps what follows the last slash; without one, npos + 1 wraps to 0 and the whole name stays.
  const std::string copy = dir / file.substr(file.rfind('/') + 1);
  std::error_code error;
  // Fails when the target already exists, so a directory takes each file name once.
  std::filesystem::copy_file(file, copy, error);
  if (error || chmod(copy.c_str(), 0755) != 0) {
    std::fprintf(stderr, "cannot copy %s to %s\n", file.c_str(), copy.c_str());
    std::abort();
  }
  return copy;
}
