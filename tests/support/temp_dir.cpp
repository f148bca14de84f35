/*
 * Makes a test's directory and removes it again: the base is TMPDIR if a walk from it up to the
 * root finds each level searchable by others, and the maker's pid is kept for the destructor.
 */
#include "temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

bool every_user_can_enter(const std::string& path) {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::absolute(path, error);
  if (error) return false;
  for (;; dir = dir.parent_path()) {
    struct stat record;
    if (stat(dir.c_str(), &record) != 0 || !S_ISDIR(record.st_mode) || !(record.st_mode & S_IXOTH))
      return false;
    // The root is its own parent, so the walk must end here.
    if (dir == dir.root_path()) return true;
  }
}

namespace {

std::string default_base() {
  const char* base = std::getenv("TMPDIR");
  return base && *base && every_user_can_enter(base) ? base : "/tmp";
}

}  // namespace

temp_dir::temp_dir() : temp_dir(default_base()) {}

temp_dir::temp_dir(const std::string& base) : owner_(getpid()) {
  std::string pattern = base + "/cond-test-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
  // mkdtemp creates the directory with mode 0700, which shuts other users out.
  if (chmod(path_.c_str(), 0755) != 0) std::abort();
}

temp_dir::~temp_dir() {
  if (getpid() != owner_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
