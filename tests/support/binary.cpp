#include "binary.h"

#include <sys/stat.h>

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
  static const std::string copy = [] {
    std::string path = dir / "cond";
    std::error_code error;
    std::filesystem::copy_file(cond_binary(), path, error);
    if (error || chmod(path.c_str(), 0755) != 0) std::abort();
    return path;
  }();
  return copy;
}
