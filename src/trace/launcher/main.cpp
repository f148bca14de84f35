// cond-trace, the launcher: runs a bash script unchanged with the tracing
// loadable in place of its tests (cond-trace(1)).
//
// A run, in order: the command line (options.h), --help, --version or
// --report FILE alone (help.h, coverage_end.h); else the installation
// (installation.h), the records' destination (destination.h), the coverage
// file's setup with --coverage (coverage_end.h), the run (trace_run.h),
// made here and named in COND_TRACE_RUN, and the thread that writes the
// records the traced bash processes put into the run's ring (records.h).
// Then bash is started with the start-up file in BASH_ENV
// (child_command.h), as cond-trace's child, and waited for (child.h); it
// reads the start-up file before its first command, the script's and those
// of the bash scripts it runs. The end (end.h) writes what the ring still
// holds, adds the sites the run counted to the coverage file, writes the
// closing line and ends as the script ended.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trace/launcher/child.h"
#include "trace/launcher/child_command.h"
#include "trace/launcher/coverage_end.h"
#include "trace/launcher/destination.h"
#include "trace/launcher/end.h"
#include "trace/launcher/help.h"
#include "trace/launcher/installation.h"
#include "trace/launcher/options.h"
#include "trace/launcher/records.h"
#include "trace/shared/trace_run.h"

namespace {

// The command line, its arrays large enough for every word of argv.
void read_command_line(int argc, char** argv, launch_request* r) {
  *r = {};
  r->shell_options = static_cast<const char**>(malloc(sizeof(char*) * (3 * static_cast<size_t>(argc) + 1)));
  r->under = static_cast<const char**>(malloc(sizeof(char*) * (static_cast<size_t>(argc) + 1)));
  if (r->shell_options == nullptr || r->under == nullptr) end_without_memory();
  if (read_launch_request(argc, argv, r) != 0) end_with_usage_error(r->error, r->argument);
}

// The --under paths absolute and without links, as every bash of the run
// compares them.
void resolve_under(launch_request* r) {
  for (int i = 0; i < r->under_count; ++i) {
    char* resolved = static_cast<char*>(malloc(PATH_MAX));
    if (resolved == nullptr || realpath(r->under[i], resolved) == nullptr)
      end_with_failure(2, "--under:", r->under[i], errno);
    r->under[i] = resolved;
  }
}

}  // namespace

int main(int argc, char** argv) {
  launch = {};
  name_launcher(argc > 0 ? argv[0] : nullptr);
  launch_request r;
  read_command_line(argc, argv, &r);
  if (r.help || r.version) end_launch(show_help_or_version(r.help));
  if (r.report != nullptr) end_launch(report_coverage(r.report, r.cobertura, r.fail_under));
  // bash would read a script from a terminal as an interactive shell,
  // which reads no BASH_ENV.
  if (r.from_stdin && r.commands == nullptr && isatty(STDIN_FILENO) && isatty(STDERR_FILENO))
    end_with_usage_error("no script to run (standard input is a terminal)", nullptr);
  resolve_under(&r);
  installation here;
  find_installation(&here);
  destination d;
  open_destination(r.file, r.coverage != nullptr, &d);
  launch.d = &d;
  // Records appended to the coverage file would leave it none.
  if (r.coverage != nullptr && goes_to(d, r.coverage))
    end_with_usage_error("the coverage file '%s' is where the trace goes too", r.coverage);
  coverage_setup coverage = {};
  if (r.coverage != nullptr) {
    launch.coverage_file = r.coverage;
    launch.setup = &coverage;
    prepare_coverage(r.coverage, r.under, r.under_count, here, r.all_scripts, &coverage);
  }

  uint32_t flags = d.flags | (r.whole_words ? whole_words : 0U);
  if (r.coverage != nullptr && r.file == nullptr) flags |= no_records;
  run_settings settings = {flags, r.only, r.under, r.under_count, coverage.paths, 0, 0};
  int run_fd = -1;
  trace_run* run = make_run(settings, &run_fd);
  if (run == nullptr) end_with_failure(1, "cannot make the run's shared memory", "memfd", errno);
  launch.run = run;
  launch.run_fd = run_fd;
  if (start_records(run, d.fd) != 0) end_with_failure(1, "cannot start the writing of", "the trace", errno);
  launch.records = 1;
  char handle_room[run_handle_room];
  const char* handle = run_handle(run, run_fd, handle_room);

  // What the child was given goes back once it has ended, so that a
  // memory checker finds no block of the launcher's lost.
  char** vector = child_vector(argc, argv, r);
  char** env = child_environment(here, handle);
  int status = run_child(COND_TRACE_BASH, vector, env);
  free(vector);
  release_environment(env);
  if (status < 0) {
    int error = errno;
    end_with_failure(error == ENOENT ? 127 : 126, "cannot run", COND_TRACE_BASH, error);
  }
  launch.script_ran = 1;
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  end_launch(signal != 0 ? 128 + signal : WEXITSTATUS(status), signal);
}
