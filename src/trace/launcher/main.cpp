// cond-trace, the launcher: runs a bash script unchanged with the tracing
// loadable in place of its tests (cond-trace(1)).
//
// It starts bash with its start-up file, lib/bash/cond-trace.bash beside
// the loadable at ../lib/bash from this program's own file (through every
// link to it), in BASH_ENV: every non-interactive bash reads it before its
// first command, the script's and those of the bash scripts it runs. The
// user's own BASH_ENV is kept in COND_TRACE_BASH_ENV, which the start-up
// file reads after the loading; a BASH_ENV that names a start-up file of
// cond-trace (a run inside a traced run) or cond-trace itself is none of
// the user's, and the one kept by the run outside, if any, stays.
//
// The run (trace_run.h) is made here and named in COND_TRACE_RUN; the
// records' destination, FILE or a copy of this standard error, is held
// here alone, close-on-exec, and a thread of this process writes to it the
// records that the traced bash processes put into the run's ring
// (launcher_records.h). cond-trace waits for the script (launcher_child.h),
// writes what the ring still holds, adds the sites the run counted to the
// coverage file (with --coverage, launcher_coverage.h), writes the closing
// line and ends as the script ended.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/output.h"
#include "explain/text.h"
#include "trace/coverage/joined.h"
#include "trace/coverage/say.h"
#include "trace/launcher/child.h"
#include "trace/launcher/coverage_end.h"
#include "trace/launcher/options.h"
#include "trace/launcher/records.h"
#include "trace/shell_words.h"
#include "trace/trace_run.h"

namespace {

const char* own_name = "cond-trace";
const char startup_marker[] = "# cond-trace's start-up file";

[[noreturn]] void usage_error(const char* message, const char* argument) {
  text_start_on(STDERR_FILENO);
  put(own_name);
  put(": ");
  const char* conversion = strstr(message, "%s");
  if (conversion == nullptr) {
    put(message);
  } else {
    put_bytes(message, static_cast<size_t>(conversion - message));
    put(argument);
    put(conversion + 2);
  }
  put("\nTry '");
  put(own_name);
  put(" --help' for more information.\n");
  text_finish();
  exit(2);
}

// "cond-trace: WHAT 'NAME': REASON" and the status.
[[noreturn]] void fail(int status, const char* what, const char* name, int error) {
  text_start_on(STDERR_FILENO);
  put(own_name);
  put(": ");
  put(what);
  put(" ");
  put_shell_word(name);
  put(": ");
  put(strerror(error));
  put_char('\n');
  text_finish();
  exit(status);
}

// The help text or the version line on standard output.
[[noreturn]] void show(int help) {
  text_start_on(STDOUT_FILENO);
  if (!help) {
    put(own_name);
    put(" - " COND_PACKAGE_STRING "\n");
  } else {
    put("Usage: ");
    put(own_name);
    put(" [OPTION...] SCRIPT [ARG...]\n  or:  ");
    put(own_name);
    put(" [OPTION...] -c COMMANDS [NAME [ARG...]]\n  or:  ");
    put(own_name);
    put(" [OPTION...] [-s] [ARG...]\n  or:  ");
    put(own_name);
    put(" --report FILE [--format=FORMAT] [--fail-under=PERCENT]\n  or:  ");
    put(own_name);
    put(" OPTION\n"
        "Run a bash script with cond's tracing built-in in place of its tests\n"
        "(cond, [ and test), and write for each test where it stands, the words it\n"
        "got, its answer and the facts that decided it; at the end, one line with\n"
        "the counts of the run.\n"
        "\n"
        "  -o FILE         append the trace to FILE (made with mode 0600 if needed);\n"
        "                  without it, the trace goes to standard error\n"
        "  -c COMMANDS     run COMMANDS, with NAME as $0 and ARGs after it\n"
        "  -s              read the script from standard input, as without SCRIPT\n"
        "  --only=KINDS    write only the records of tests of these kinds, a list\n"
        "                  of false, malformed and surprising\n"
        "  --under=PATH    trace only the tests in files at or under PATH (may be\n"
        "                  given more than once)\n"
        "  --whole-words   show every word whole (longer ones than 200 bytes are\n"
        "                  otherwise shortened to those and their length)\n"
        "  --coverage=FILE\n"
        "                  count how often each test was true, false and malformed,\n"
        "                  at its place, and add the counts to FILE (lcov's format):\n"
        "                  the tests of the files under the current directory, or\n"
        "                  under the --under paths, those that never ran too;\n"
        "                  records then only with -o\n"
        "  --all-scripts   with --coverage: the scripts under those paths that no run\n"
        "                  reached count too, every test of them as never run\n"
        "  --report FILE   print the tests of FILE that went one way only, never ran\n"
        "                  or were malformed, and those that went both ways, and exit\n"
        "  --format=FORMAT with --report: text (the default) or cobertura (XML)\n"
        "  --fail-under=PERCENT\n"
        "                  with --report: exit with status 1 when fewer than PERCENT\n"
        "                  of the tests went both ways\n"
        "  -abefhklmnrtuvxBCEHPT, +abefhkmntuvxBCEHPT, -O NAME, +O NAME\n"
        "                  bash's own options, for the traced bash\n"
        "\n"
        "      --help      display this help and exit\n"
        "      --version   output version information and exit\n"
        "\n"
        "Bash scripts that the script runs are traced too, into the same place.\n");
  }
  if (text_finish() == 0) exit(0);
  say("write error");
  exit(1);
}

// The pieces in a new string (joined), for the child's vector and
// environment; without memory the launch ends.
char* joined_or_exit(const char* first, const char* second, const char* third = "") {
  char* text = joined(first, second, third);
  if (text == nullptr) {
    say("memory exhausted");
    exit(1);
  }
  return text;
}

// The start-up file and the loadable beside it, from this program's own
// file with every link resolved.
struct installation {
  char startup[PATH_MAX + 32];
  char loadable[PATH_MAX + 32];
};

void find_installation(installation* found) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) fail(126, "cannot find its own file", "/proc/self/exe", errno);
  self[n] = '\0';
  *strrchr(self, '/') = '\0';
  char* beside = joined_or_exit(self, "/../lib/bash");
  char lib[PATH_MAX];
  if (realpath(beside, lib) == nullptr)
    fail(126, "cannot find the tracing built-in's directory", beside, errno);
  free(beside);
  strcpy(found->loadable, lib);
  strcat(found->loadable, "/cond-trace");
  strcpy(found->startup, found->loadable);
  strcat(found->startup, ".bash");
  const char* const files[] = {found->loadable, found->startup};
  for (const char* file : files)
    if (access(file, R_OK) != 0) fail(126, "cannot find the tracing built-in", file, errno);
  // bash expands BASH_ENV as a word between double quotes.
  if (strpbrk(found->startup, "$`\\\"") != nullptr) {
    say("the start-up file's path holds $, `, \\ or \", which bash would expand in BASH_ENV: ",
        found->startup);
    exit(126);
  }
}

int same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether BASH_ENV's value names cond-trace itself or a start-up file of
// cond-trace (this installation's or another's, by its first line).
int names_cond_trace(const char* path, const installation& here) {
  struct stat record, self, startup;
  if (stat(path, &record) != 0) return 0;
  if ((stat("/proc/self/exe", &self) == 0 && same_file(record, self)) ||
      (stat(here.startup, &startup) == 0 && same_file(record, startup)))
    return 1;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  char start[256];
  ssize_t n = read(fd, start, sizeof start - 1);
  close(fd);
  if (n <= 0) return 0;
  start[n] = '\0';
  char* line_end = strchr(start, '\n');
  if (line_end != nullptr) *line_end = '\0';
  return strstr(start, startup_marker) != nullptr;
}

// Where the records go.
struct destination {
  int fd;                 // held here, close-on-exec
  uint32_t flags;         // shared_file, wait_written (trace_run.h)
  int standard_flags[3];  // standard output's and error's status flags before O_APPEND was set, or -1
  struct stat record;
};

// The destination as the script's standard output or error (descriptor 1
// or 2) when it is the same file: records and the script's own writes then
// come in the order they were made (a record waits until it is written),
// and in a regular file both append, so that neither writes over the other
// (its flags are set back at the end). A character device that is no
// terminal (/dev/null) keeps no order.
void share_with(int standard, destination* d) {
  struct stat record;
  if (fstat(standard, &record) != 0 || !same_file(record, d->record)) return;
  if (!S_ISCHR(d->record.st_mode) || isatty(d->fd)) d->flags |= wait_written;
  if (!S_ISREG(d->record.st_mode)) return;
  d->flags |= shared_file;
  int status = fcntl(standard, F_GETFL);
  if (status >= 0 && (status & O_APPEND) == 0 && fcntl(standard, F_SETFL, status | O_APPEND) == 0)
    d->standard_flags[standard] = status;
}

// Without FILE the trace goes to standard error; when that is closed and
// only the closing line would go there (records_off: --coverage without
// -o), it goes nowhere instead.
void open_destination(const char* file, int records_off, destination* d) {
  *d = {};
  for (int& flags : d->standard_flags) flags = -1;
  if (file != nullptr) {
    mode_t mask = umask(077);
    d->fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    int error = errno;
    umask(mask);
    if (d->fd < 0) fail(1, "cannot append to", file, error);
  } else {
    d->fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (d->fd < 0 && records_off) d->fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (d->fd < 0) {
      say("standard error is not open: the trace has nowhere to go (see -o)");
      exit(1);
    }
  }
  fstat(d->fd, &d->record);
  share_with(STDOUT_FILENO, d);
  share_with(STDERR_FILENO, d);
}

void restore_standard_flags(const destination& d) {
  for (int standard = STDOUT_FILENO; standard <= STDERR_FILENO; ++standard)
    if (d.standard_flags[standard] >= 0) fcntl(standard, F_SETFL, d.standard_flags[standard]);
}

// The environment of the traced bash: this one, with the start-up file in
// BASH_ENV, the run in COND_TRACE_RUN, the user's BASH_ENV kept, and no
// COND_TRACE_FD, which would send the records elsewhere.
char** child_environment(const installation& here, const char* run_handle) {
  const char* user = getenv("BASH_ENV");
  const char* kept = getenv("COND_TRACE_BASH_ENV");
  if (user != nullptr && !names_cond_trace(user, here)) kept = user;
  if (user == nullptr) kept = nullptr;
  size_t count = 0;
  for (char** e = environ; *e != nullptr; ++e) ++count;
  auto** env = static_cast<char**>(malloc(sizeof(char*) * (count + 4)));
  if (env == nullptr) {
    say("memory exhausted");
    exit(1);
  }
  size_t n = 0;
  const char* const replaced[] = {"BASH_ENV=", "COND_TRACE_RUN=", "COND_TRACE_BASH_ENV=", "COND_TRACE_FD="};
  for (char** e = environ; *e != nullptr; ++e) {
    int ours = 0;
    for (const char* name : replaced) ours = ours || strncmp(*e, name, strlen(name)) == 0;
    if (!ours) env[n++] = *e;
  }
  env[n++] = joined_or_exit("BASH_ENV=", here.startup);
  env[n++] = joined_or_exit("COND_TRACE_RUN=", run_handle);
  if (kept != nullptr) env[n++] = joined_or_exit("COND_TRACE_BASH_ENV=", kept);
  env[n] = nullptr;
  return env;
}

// The environment's own entries (the variables child_environment set,
// which it took out of this one) and the list go back.
void release_environment(char** env) {
  const char* const set[] = {"BASH_ENV=", "COND_TRACE_RUN=", "COND_TRACE_BASH_ENV="};
  for (char** e = env; *e != nullptr; ++e) {
    int ours = 0;
    for (const char* name : set) ours = ours || strncmp(*e, name, strlen(name)) == 0;
    if (ours) free(*e);
  }
  free(env);
}

// bash's vector: "bash" (its own messages then begin "bash:"), bash's
// options, and what it runs.
char** child_vector(int argc, char** argv, const launch_request& r) {
  auto** vector =
      static_cast<char**>(malloc(sizeof(char*) * (static_cast<size_t>(r.shell_option_count + argc) + 6)));
  if (vector == nullptr) {
    say("memory exhausted");
    exit(1);
  }
  int n = 0;
  vector[n++] = const_cast<char*>("bash");
  for (int i = 0; i < r.shell_option_count; ++i) vector[n++] = const_cast<char*>(r.shell_options[i]);
  if (r.commands != nullptr) {  // NAME behind COMMANDS is $0 whatever it looks like
    vector[n++] = const_cast<char*>("-c");
    vector[n++] = const_cast<char*>(r.commands);
  } else {
    if (r.from_stdin) vector[n++] = const_cast<char*>("-s");
    vector[n++] = const_cast<char*>("--");  // a script named "-e.sh" is a script
  }
  for (int i = r.operands; i < argc; ++i) vector[n++] = argv[i];
  vector[n] = nullptr;
  return vector;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0][0] != '\0') {
    const char* slash = strrchr(argv[0], '/');
    own_name = slash != nullptr ? slash + 1 : argv[0];
  }
  name_coverage_messages(own_name);
  launch_request r = {};
  r.shell_options = static_cast<const char**>(malloc(sizeof(char*) * (3 * static_cast<size_t>(argc) + 1)));
  r.under = static_cast<const char**>(malloc(sizeof(char*) * (static_cast<size_t>(argc) + 1)));
  if (r.shell_options == nullptr || r.under == nullptr) {
    say("memory exhausted");
    return 1;
  }
  if (read_launch_request(argc, argv, &r) != 0) usage_error(r.error, r.argument);
  if (r.help || r.version) show(r.help);
  if (r.report != nullptr) return report_coverage(r.report, r.cobertura, r.fail_under);
  // bash would read a script from a terminal as an interactive shell,
  // which reads no BASH_ENV.
  if (r.from_stdin && r.commands == nullptr && isatty(STDIN_FILENO) && isatty(STDERR_FILENO))
    usage_error("no script to run (standard input is a terminal)", nullptr);
  for (int i = 0; i < r.under_count; ++i) {
    char* resolved = static_cast<char*>(malloc(PATH_MAX));
    if (resolved == nullptr || realpath(r.under[i], resolved) == nullptr)
      fail(2, "--under:", r.under[i], errno);
    r.under[i] = resolved;
  }
  installation here;
  find_installation(&here);
  destination d;
  open_destination(r.file, r.coverage != nullptr, &d);
  // Records appended to the coverage file would leave it none.
  struct stat coverage_record;
  if (r.coverage != nullptr && stat(r.coverage, &coverage_record) == 0 &&
      same_file(coverage_record, d.record))
    usage_error("the coverage file '%s' is where the trace goes too", r.coverage);
  coverage_setup coverage = {nullptr, nullptr, 0, 0, nullptr};
  if (r.coverage != nullptr)
    prepare_coverage(r.coverage, r.under, r.under_count, here.startup, r.all_scripts, &coverage);

  uint32_t flags = d.flags | (r.whole_words ? whole_words : 0U);
  if (r.coverage != nullptr && r.file == nullptr) flags |= no_records;
  run_settings settings = {flags, r.only, r.under, r.under_count, coverage.paths, 0, 0};
  int run_fd = -1;
  trace_run* run = make_run(settings, &run_fd);
  if (run == nullptr) fail(1, "cannot make the run's shared memory", "memfd", errno);
  if (start_records(run, d.fd) != 0) fail(1, "cannot start the writing of", "the trace", errno);
  char handle_room[run_handle_room];
  const char* handle = run_handle(run, run_fd, handle_room);

  // What the child was given goes back once it has ended, so that a
  // memory checker finds no block of the launcher's lost.
  char** vector = child_vector(argc, argv, r);
  char** env = child_environment(here, handle);
  int status = run_child(COND_TRACE_BASH, vector, env);
  free(vector);
  release_environment(env);
  finish_records();
  if (status < 0) {
    int error = errno;
    if (r.coverage != nullptr) abandon_coverage(&coverage);
    fail(error == ENOENT ? 127 : 126, "cannot run", COND_TRACE_BASH, error);
  }
  // A FILE that cannot take the sites is said so; the status stays the
  // script's.
  if (r.coverage != nullptr) finish_coverage(r.coverage, run, run_fd, &coverage);
  text_start_on(d.fd);
  put_closing_line(run, coverage_closing());
  text_finish();
  restore_standard_flags(d);
  end_as_child(status);
}
