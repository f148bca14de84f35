// Which files count for coverage (file_rules.h).
#include "trace/loadable/file_rules.h"

#include <stdlib.h>
#include <string.h>

#include "trace/shared/source_paths.h"

namespace {

struct path_rule {
  int counts;  // 1: files under it count; 0: they never do
  char* path;
  size_t length;
};

path_rule* rules = nullptr;
size_t rule_count = 0;

}  // namespace

// Without a final "/". The paths come resolved: every bash of a run reads
// the same rules, and resolving them again took a system call for each
// component of each path in every one of them.
int read_file_rules(const char* lines) {
  drop_file_rules();
  size_t count = 0;
  for (const char* p = lines; *p != '\0'; ++p) count += *p == '\n';
  rules = static_cast<path_rule*>(calloc(count + 1, sizeof(path_rule)));
  if (rules == nullptr) return -1;
  for (const char* line = lines; *line != '\0';) {
    const char* end = strchr(line, '\n');
    size_t n = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
    if (n >= 2 && (line[0] == '+' || line[0] == '-') && line[1] == '/') {
      auto* path = static_cast<char*>(malloc(n));
      if (path == nullptr) return -1;
      memcpy(path, line + 1, n - 1);
      path[n - 1] = '\0';
      for (size_t k = strlen(path); k > 1 && path[k - 1] == '/'; --k) path[k - 1] = '\0';
      rules[rule_count++] = {line[0] == '+', path, strlen(path)};
    }
    line += end != nullptr ? n + 1 : n;
  }
  return 0;
}

// A name with a line end in it could not stand on a line of the coverage
// file.
int file_counts(const char* path) {
  if (strpbrk(path, "\r\n") != nullptr) return 0;
  int counts = 0;
  for (size_t i = 0; i < rule_count; ++i) {
    if (!path_under(path, rules[i].path, rules[i].length)) continue;
    if (!rules[i].counts) return 0;
    counts = 1;
  }
  return counts;
}

void drop_file_rules() {
  for (size_t i = 0; i < rule_count; ++i) free(rules[i].path);
  free(rules);
  rules = nullptr;
  rule_count = 0;
}
