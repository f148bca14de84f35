// cond-trace's coverage, the launcher's side (launcher_coverage.h).
#include "trace/launcher_coverage.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "trace/coverage/coverage_file.h"
#include "trace/coverage/coverage_report.h"
#include "trace/coverage/joined.h"
#include "trace/coverage/run_sites.h"
#include "trace/coverage/say.h"

namespace {

[[noreturn]] void no_memory() {
  say("memory exhausted");
  exit(1);
}

// "+PATH\n" for each path, "-STARTUP\n", in a new block.
char* rules_of(const char* const* paths, int count, const char* startup) {
  size_t n = strlen(startup) + 3;
  for (int i = 0; i < count; ++i) n += strlen(paths[i]) + 2;
  auto* rules = static_cast<char*>(malloc(n));
  if (rules == nullptr) no_memory();
  char* end = rules;
  for (int i = 0; i < count; ++i) end = stpcpy(stpcpy(stpcpy(end, "+"), paths[i]), "\n");
  stpcpy(stpcpy(stpcpy(end, "-"), startup), "\n");
  return rules;
}

const char* temporary_base() {
  const char* base = getenv("TMPDIR");
  return base != nullptr && base[0] == '/' ? base : "/tmp";
}

const char run_prefix[] = "cond-trace-sites.";
const char new_prefix[] = "cond-trace-new.";

// The run directory at path, locked (flock) on the descriptor it returns:
// -1 when another process holds it, or it is none of this user's.
int lock_run_directory(const char* path, int wait) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat record;
  int locked = fstat(fd, &record) == 0 && record.st_uid == geteuid();
  while (locked && flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
    if (errno != EINTR) locked = 0;
  if (locked) return fd;
  close(fd);
  return -1;
}

// The directories of this user's runs that no launcher holds any more
// (it was killed before it could add their sites to a coverage file and
// remove them). A launcher holds its run's lock from before the directory
// has its name to the end, and a killed one lets it go as it dies.
void remove_dead_runs(const char* base) {
  DIR* dir = opendir(base);
  if (dir == nullptr) return;
  for (const dirent* entry; (entry = readdir(dir)) != nullptr;) {
    if (strncmp(entry->d_name, run_prefix, sizeof run_prefix - 1) != 0) continue;
    char* path = joined(base, "/", entry->d_name);
    int fd = path != nullptr ? lock_run_directory(path, 0) : -1;
    if (fd >= 0) {
      remove_run_directory(path);
      close(fd);
    }
    free(path);
  }
  closedir(dir);
}

// The run's directory, made under a name that no sweep looks at, locked,
// and only then given its own: no other launcher can take it for a dead
// run's. Its path, or null (errno set).
char* make_run_directory(const char* base, int* lock) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char* made = joined(base, "/", "cond-trace-new.XXXXXX");
    if (made == nullptr) no_memory();
    if (mkdtemp(made) == nullptr) {
      free(made);
      return nullptr;
    }
    *lock = lock_run_directory(made, 1);
    char* named = joined(base, "/", run_prefix);
    char* path =
        named != nullptr ? joined(named, "", made + strlen(base) + 1 + sizeof new_prefix - 1) : nullptr;
    free(named);
    if (path == nullptr) no_memory();
    int error = *lock < 0 ? errno : 0;
    if (error == 0 && renameat2(AT_FDCWD, made, AT_FDCWD, path, RENAME_NOREPLACE) == 0) {
      free(made);
      return path;
    }
    if (error == 0) error = errno;
    if (*lock >= 0) close(*lock);
    rmdir(made);
    free(made);
    free(path);
    if (error != EEXIST) {
      errno = error;
      return nullptr;
    }
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace

void name_coverage_messages(const char* name) { say_name = name; }

void prepare_coverage(const char* file, const char* const* under, int under_count, const char* startup,
                      coverage_setup* setup) {
  int status = check_coverage_file(file);
  if (status != 0) exit(status);
  char current[PATH_MAX];
  const char* const here[] = {current};
  if (under_count == 0) {
    if (realpath(".", current) == nullptr) {
      say("cannot find the current directory: ", strerror(errno));
      exit(1);
    }
    under = here;
    under_count = 1;
  }
  setup->paths = rules_of(under, under_count, startup);
  const char* base = temporary_base();
  remove_dead_runs(base);
  setup->directory = make_run_directory(base, &setup->lock);
  if (setup->directory == nullptr) {
    say("cannot make a directory for the run's sites in ", base, ": ", strerror(errno));
    exit(1);
  }
}

int finish_coverage(const char* file, coverage_setup* setup) {
  coverage run{};
  int status = 0;
  if (add_run_sites(&run, setup->directory) != 0) {
    say("cannot read the run's sites in ", setup->directory, ": ", strerror(errno));
    status = 1;
  } else {
    status = merge_into_coverage_file(file, &run);
  }
  release_coverage(&run);
  abandon_coverage(setup);
  return status;
}

void abandon_coverage(coverage_setup* setup) {
  remove_run_directory(setup->directory);
  close(setup->lock);
  free(setup->directory);
  free(setup->paths);
  *setup = {nullptr, -1, nullptr};
}

int report_coverage(const char* file) {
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
