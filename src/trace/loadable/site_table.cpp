// The counting of test sites in files (site_table.h): the file and the
// site through the process's caches (site_cache.h), and the last site met,
// which a loop meets again and again. Which files count is file_rules.h's.
// A call whose site is known takes no memory and no system call: two
// lookups and one atomic add in the shared table.
#include "trace/loadable/site_table.h"

#include <errno.h>
#include <string.h>

#include "trace/loadable/file_rules.h"
#include "trace/loadable/site_cache.h"
#include "trace/loadable/text_sites.h"

namespace {

// The last call's site: a loop asks for the same again and again, and
// three comparisons cost less than the two lookups by hash.
struct last_site {
  int known;
  long line;
  uint64_t offset;  // 0: the file does not count
  char source[256], directory[256], command[256];
};

struct table {
  int on;
  last_site last;
  site_space* space;
};

table state;

// Whether the call's site is the last one's (its offset in *offset), and
// if not, the call noted as the last for next time (note_site).
int is_last_site(const char* source, long line, const char* command, const char* directory) {
  const last_site& last = state.last;
  return last.known && last.line == line && strcmp(last.command, command) == 0 &&
         strcmp(last.source, source) == 0 && strcmp(last.directory, directory) == 0;
}

void note_site(const char* source, long line, const char* command, const char* directory, uint64_t offset) {
  last_site& last = state.last;
  last.known = strlen(source) < sizeof last.source && strlen(command) < sizeof last.command &&
               strlen(directory) < sizeof last.directory;
  if (!last.known) return;
  strcpy(last.source, source);
  strcpy(last.command, command);
  strcpy(last.directory, directory);
  last.line = line;
  last.offset = offset;
}

}  // namespace

int start_site_counting(const site_counting& settings) {
  stop_site_counting();
  state.space = settings.space;
  if (start_site_cache(settings.space, settings.start_directory) != 0 ||
      read_file_rules(settings.paths) != 0) {
    stop_site_counting();
    return -1;
  }
  state.on = 1;
  return 0;
}

int site_counting_on() { return state.on; }

int count_site(const char* source, long line, const char* command, test_outcome outcome,
               const char* directory) {
  if (!state.on) return 0;
  if (source == nullptr) source = "";
  if (command == nullptr) command = "";
  if (source[0] == '/' || directory == nullptr) directory = "";
  if (is_last_site(source, line, command, directory)) {
    if (state.last.offset == 0) return 0;
    __atomic_fetch_add(&shared_site_counts(state.space, state.last.offset)[outcome], 1, __ATOMIC_RELAXED);
    return 1;
  }
  int saved_errno = errno;
  const named_file* f = file_named(source, directory);
  int counted = -1;
  // Compared unsigned and wide: where a long has 32 bits, UINT32_MAX as a
  // long is -1 and every line would lie beyond it.
  if (f != nullptr &&
      (f->path == nullptr || line < 0 || static_cast<unsigned long long>(line) > UINT32_MAX)) {
    counted = 0;
    note_site(source, line, command, directory, 0);
  } else if (f != nullptr && state.space != nullptr && state.space->head != nullptr) {
    uint64_t offset = site_of(f, static_cast<uint32_t>(line), command);
    if (offset != 0) {
      __atomic_fetch_add(&shared_site_counts(state.space, offset)[outcome], 1, __ATOMIC_RELAXED);
      note_site(source, line, command, directory, offset);
      counted = 1;
    }
  }
  errno = saved_errno;
  return counted;
}

void stop_site_counting() {
  drop_site_cache();
  drop_file_rules();
  forget_text_sites();
  state = table{};
}
