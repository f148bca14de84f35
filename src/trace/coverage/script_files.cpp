// The shell scripts under folders (script_files.h), found with nftw,
// which walks without following links and is told to skip hidden folders.
#include "trace/coverage/script_files.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "trace/coverage/coverage.h"
#include "trace/coverage/file_search.h"
#include "trace/shared/source_paths.h"

namespace {

// nftw's callback has no context of its own: the walk's, for its time.
struct walk {
  const char* const* roots;
  size_t n;
  const char* skip;
  script_list* list;
  int failed;
};
// Set by find_scripts around its walks and read by visit and take without a null check, so two
// searches must not overlap.
walk* current = nullptr;

int ends_with(const char* name, const char* end) {
  size_t a = strlen(name);
  size_t b = strlen(end);
  return a > b && strcmp(name + a - b, end) == 0;
}

int is_shell(const char* word, size_t n) {
  return (n == 2 && memcmp(word, "sh", 2) == 0) || (n == 4 && memcmp(word, "bash", 4) == 0);
}

int first_bytes(const char* path, char* room, size_t size, size_t* n) {
  // O_NONBLOCK keeps the open from waiting should a FIFO now stand at the path.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  ssize_t k = read(fd, room, size);
  // A failed read counts as an empty file, which leaves the decision to the name alone.
  close(fd);
  *n = k > 0 ? static_cast<size_t>(k) : 0;
  return 0;
}

// The roots are compared with the resolved path, since a symbolic link inside a root may lead out
// of it.
void take(const char* path) {
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return;
  int under = 0;
  for (size_t i = 0; i < current->n && !under; ++i)
    under = path_under(resolved, current->roots[i], strlen(current->roots[i]));
  struct stat record;
  char first[256];
  size_t n = 0;
  // The order matters: stat rules out folders and devices before first_bytes opens anything.
  if (!under || (current->skip != nullptr && strcmp(resolved, current->skip) == 0) ||
      strpbrk(resolved, "\r\n") != nullptr || stat(resolved, &record) != 0 || !S_ISREG(record.st_mode) ||
      first_bytes(resolved, first, sizeof first, &n) != 0 || !looks_like_script(resolved, first, n)) {
    free(resolved);
    return;
  }
  if (add_script(current->list, resolved, strlen(resolved)) != 0) current->failed = 1;
  free(resolved);
}

int visit(const char* path, const struct stat* /*record*/, int type, struct FTW* at) {
  const char* name = path + at->base;
  // Level 0 is the root itself, which is walked even when its own name starts with a dot.
  if (at->level > 0 && name[0] == '.') return type == FTW_D ? FTW_SKIP_SUBTREE : FTW_CONTINUE;
  if (type == FTW_F || type == FTW_SL) take(path);
  return current->failed ? FTW_STOP : FTW_CONTINUE;
}

int by_path(const void* left, const void* right) {
  return strcmp(*static_cast<char* const*>(left), *static_cast<char* const*>(right));
}

}  // namespace

int looks_like_script(const char* name, const char* first, size_t n) {
  if (ends_with(name, ".sh") || ends_with(name, ".bash")) return 1;
  if (n < 2 || first[0] != '#' || first[1] != '!') return 0;
  // The interpreter's word and, behind env and its options, the next.
  size_t i = 2;
  // "#!/usr/bin/env -S bash" takes three rounds: env lets the search go on, "-S" is passed over as
  // an option, and "bash" matches. A later word that is neither a shell nor an option ends it with
  // 0, as does the line's end, where the word is empty.
  for (int word = 0; word < 4; ++word) {
    while (i < n && (first[i] == ' ' || first[i] == '\t')) ++i;
    size_t start = i;
    while (i < n && first[i] != ' ' && first[i] != '\t' && first[i] != '\n' && first[i] != '\r') ++i;
    if (i == start) return 0;
    size_t base = start;
    for (size_t k = start; k < i; ++k)
      if (first[k] == '/') base = k + 1;
    if (is_shell(first + base, i - base)) return 1;
    const int is_env = i - base == 3 && memcmp(first + base, "env", 3) == 0;
    if (word == 0 ? !is_env : first[start] != '-') return 0;
  }
  return 0;
}

int find_scripts(const char* const* roots, size_t n, const char* skip, script_list* list) {
  walk w = {roots, n, skip, list, 0};
  current = &w;
  // FTW_ACTIONRETVAL makes nftw read visit's results as actions; without it, FTW_SKIP_SUBTREE
  // would end the whole walk like any other nonzero value. A root that cannot be walked is no
  // error here: only w.failed is.
  for (size_t i = 0; i < n && !w.failed; ++i) nftw(roots[i], visit, 16, FTW_PHYS | FTW_ACTIONRETVAL);
  current = nullptr;
  if (w.failed) return -1;
  sort_scripts(list);  // each once, where roots meet
  return 0;
}

// Sorting brings equal paths together, so comparing with the last kept one suffices: b, a, b
// becomes a, b, b, and the second b is freed.
void sort_scripts(script_list* list) {
  if (list->count > 1) qsort(list->paths, list->count, sizeof(char*), by_path);
  size_t kept = 0;
  for (size_t i = 0; i < list->count; ++i) {
    if (kept > 0 && strcmp(list->paths[kept - 1], list->paths[i]) == 0)
      free(list->paths[i]);
    else
      list->paths[kept++] = list->paths[i];
  }
  list->count = kept;
}

int has_script(const script_list& list, const char* path) {
  return lists_file(list.paths, list.count, sizeof(char*), 0, path);
}

// On failure the count stays as it was and the copy is freed, so the list can still be released.
int add_script(script_list* list, const char* path, size_t n) {
  char* copy = strndup(path, n);
  void* items = list->paths;
  if (copy == nullptr || make_room(&items, list->count, &list->capacity, sizeof(char*)) != 0) {
    free(copy);
    return -1;
  }
  list->paths = static_cast<char**>(items);
  list->paths[list->count++] = copy;
  return 0;
}

void release_scripts(script_list* list) {
  for (size_t i = 0; i < list->count; ++i) free(list->paths[i]);
  free(list->paths);
  *list = script_list{};
}
