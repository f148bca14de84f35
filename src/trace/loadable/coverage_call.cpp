// The tracing loadable's coverage (coverage_call.h). The shell's own names
// are read directly where its variables would cost more: BASH_COMMAND makes
// a new string at each reading, from the_printed_command_except_trap. While a
// trap runs, the shell leaves the_printed_command_except_trap at the
// command the trap interrupted; the_printed_command is the command being
// run then.
extern "C" {
#include <loadables.h>
extern char* the_printed_command_except_trap;
extern char* the_printed_command;  // bash's own, which its installed headers do not declare
extern int running_trap;
}

#include <limits.h>
#include <unistd.h>

#include "base/cold_data.h"
#include "trace/loadable/coverage_call.h"
#include "trace/loadable/shell_texts.h"
#include "trace/loadable/site_table.h"
#include "trace/loadable/text_sites.h"

namespace {

// The run whose settings the counting took, or null.
const trace_run* counted_run = nullptr;

// The directory the bash started in: the loadable loads before the
// script's first line, and relative names in BASH_SOURCE are from there.
COND_COLD_DATA char start_directory[PATH_MAX];
[[gnu::constructor]] void note_start_directory() {
  if (getcwd(start_directory, sizeof start_directory) == nullptr) start_directory[0] = '\0';
}

// Counting on for the run, at its first call in this process (a subshell
// goes on with its parent's settings).
int counting_for(const trace_run* run, site_space* space) {
  if (run == counted_run) return site_counting_on();
  counted_run = run;
  site_counting settings = {run_string(run, run->coverage_paths), shell_start_directory(), space};
  return start_site_counting(settings) == 0;
}

}  // namespace

const char* shell_start_directory() { return start_directory[0] == '/' ? start_directory : nullptr; }

int count_sites_for(const trace_run* run, site_space* space) {
  if (run == nullptr || space == nullptr || space->head == nullptr) return -1;
  return counting_for(run, space) ? 0 : -1;
}

int count_call_site(const trace_run* run, site_space* space, int status, int malformed, const char* source,
                    long line) {
  if (run == nullptr || space->head == nullptr) return 0;
  if (!counting_for(run, space)) return -1;  // no memory for the settings
  test_outcome outcome = malformed ? outcome_malformed : status == 0 ? outcome_true : outcome_false;
  const char* text = running_trap > 0 ? the_printed_command : the_printed_command_except_trap;
  uint64_t entry = 0;
  switch (text_of_call(source, &entry)) {
    case in_text: return count_text_site(entry, line, text, outcome) < 0 ? -1 : 0;
    case in_text_of_nobody: return 0;
    case text_lost: return -1;
    case in_file: break;
  }
  // The current directory tells apart the files of a relative name only.
  const char* directory = source != nullptr && source[0] != '/' ? get_string_value("PWD") : nullptr;
  return count_site(source, line, text, outcome, directory) < 0 ? -1 : 0;
}
