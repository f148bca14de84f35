#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/cond-test-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
  chmod(path_.c_str(), 0755);  // tests that drop privileges must reach inside
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
