// The tracing loadable's coverage (coverage_call.h). The shell's own
// names are read directly where its variables would cost more: the
// BASH_COMMAND and LINENO variables compute a new string at each reading,
// from the_printed_command_except_trap and executing_line_number().
extern "C" {
#include <loadables.h>
extern char* the_printed_command_except_trap;
extern int executing_line_number(void);
}

#include <limits.h>
#include <unistd.h>

#include "trace/coverage/site_table.h"
#include "trace/coverage_call.h"

namespace {

enum { undecided, counting, not_counting };
int decision = undecided;

// The directory the bash started in: the loadable loads before the
// script's first line, and relative names in BASH_SOURCE are from there.
char start_directory[PATH_MAX];
[[gnu::constructor]] void note_start_directory() {
  if (getcwd(start_directory, sizeof start_directory) == nullptr) start_directory[0] = '\0';
}

int decide() {
  const char* directory = get_string_value("COND_TRACE_COVERAGE_DIR");
  const char* paths = get_string_value("COND_TRACE_COVERAGE_PATHS");
  if (directory == nullptr || *directory != '/' || paths == nullptr) return not_counting;
  site_counting settings = {directory, paths, start_directory[0] == '/' ? start_directory : nullptr};
  return start_site_counting(settings) == 0 ? counting : not_counting;
}

}  // namespace

int counting_sites() {
  if (decision == undecided) decision = decide();
  return decision == counting && site_counting_on();
}

void count_call_site(int status, int malformed) {
  if (!counting_sites()) return;
  site_outcome outcome = malformed ? outcome_malformed : status == 0 ? outcome_true : outcome_false;
  count_site(get_string_value("BASH_SOURCE"), executing_line_number(), the_printed_command_except_trap,
             outcome);
}
