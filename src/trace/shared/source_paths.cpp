// The paths of the scripts a run traces (source_paths.h).
#include "trace/shared/source_paths.h"

#include <stdlib.h>
#include <string.h>

#include "trace/shared/joined.h"

// Resolves script names through realpath, trying the current directory before the start directory,
// and compares paths with folders as text alone.
char* source_file_path(const char* name, const char* start_directory) {
  if (*name == '\0') return nullptr;
  char* path = realpath(name, nullptr);
  if (path != nullptr || name[0] == '/' || start_directory == nullptr) return path;
  char* from_start = joined(start_directory, "/", name);
  if (from_start == nullptr) return nullptr;
  path = realpath(from_start, nullptr);
  free(from_start);
  return path;
}

int path_under(const char* path, const char* folder, size_t n) {
  // The byte behind the prefix must end a component: /a/b holds /a/b/c but not /a/bc.
  return n > 0 && strncmp(path, folder, n) == 0 &&
         (path[n] == '\0' || path[n] == '/' || folder[n - 1] == '/');
}
