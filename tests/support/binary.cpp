#include "binary.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "temp_dir.h"

#ifndef COND_BINARY
#error "COND_BINARY must name the binary under test"
#endif

std::string cond_binary() { return COND_BINARY; }

const std::string& cond_binary_for_any_user() {
  // /tmp, not TMPDIR: the copy is only worth making where everyone can enter.
  static const temp_dir dir("/tmp");
  static const std::string copy = copy_for_any_user(cond_binary(), dir);
  return copy;
}

std::string copy_for_any_user(const std::string& file, const temp_dir& dir) {
  const std::string copy = dir / file.substr(file.rfind('/') + 1);
  std::error_code error;
  std::filesystem::copy_file(file, copy, error);
  if (error || chmod(copy.c_str(), 0755) != 0) {
    std::fprintf(stderr, "cannot copy %s to %s\n", file.c_str(), copy.c_str());
    std::abort();
  }
  return copy;
}
