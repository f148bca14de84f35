// cond-trace's coverage program, lib/cond/cond-trace-coverage: the launcher
// runs it before a run with --coverage (to check FILE), after it (to add
// the run's site files to FILE) and for --report. Its messages are the
// launcher's: "cond-trace: ...".
//
//   cond-trace-coverage --check FILE
//   cond-trace-coverage --merge FILE DIRECTORY
//   cond-trace-coverage --report FILE
//
// Status 0, 2 for a FILE that cannot be used, 1 for any other failure.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "trace/coverage/coverage_file.h"
#include "trace/coverage/coverage_report.h"
#include "trace/coverage/run_sites.h"
#include "trace/coverage/say.h"

namespace {

int report(const char* file) {
  coverage c{};
  int status = read_coverage_file(file, &c);
  if (status == 0) {
    fold_coverage(&c);
    report_form form = {isatty(STDOUT_FILENO), 80, nullptr};
    winsize size;
    if (form.brief && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20)
      form.width = size.ws_col;
    char* directory = form.brief ? getcwd(nullptr, 0) : nullptr;
    form.directory = directory;
    if (write_report(STDOUT_FILENO, c, form) != 0) {
      say("write error");
      status = 1;
    }
    free(directory);
  }
  release_coverage(&c);
  return status;
}

int merge(const char* file, const char* directory) {
  // Over the file-size limit a write fails, instead of ending the program
  // with its new file half written.
  signal(SIGXFSZ, SIG_IGN);
  coverage run{};
  int status = 0;
  if (add_run_sites(&run, directory) != 0) {
    say("cannot read the run's sites in ", directory, ": ", strerror(errno));
    status = 1;
  } else {
    status = merge_into_coverage_file(file, &run);
  }
  release_coverage(&run);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--report") == 0) return report(argv[2]);
  if (argc == 3 && strcmp(argv[1], "--check") == 0) return check_coverage_file(argv[2]);
  if (argc == 4 && strcmp(argv[1], "--merge") == 0) return merge(argv[2], argv[3]);
  say("cond-trace-coverage: use --check FILE, --merge FILE DIRECTORY or --report FILE");
  return 2;
}
