// cond-trace's coverage, the launcher's side (launcher_coverage.h).
#include "trace/launcher_coverage.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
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
}

int finish_coverage(const char* file, trace_run* run, int descriptor, coverage_setup* setup) {
  coverage counted{};
  site_space space;
  int status = 0;
  if (map_run_sites(descriptor, run, &space) != 0) {
    say("cannot read the run's sites: ", strerror(errno));
    status = 1;
  } else {
    const sites_image image = {space.buckets, space.head != nullptr ? space.head->bucket_count : 0,
                               space.arena, space.mapped};
    if (add_run_sites(&counted, image) != 0) {
      say("memory exhausted");
      status = 1;
    } else {
      status = merge_into_coverage_file(file, &counted);
    }
    unmap_run(nullptr, &space);
  }
  release_coverage(&counted);
  abandon_coverage(setup);
  return status;
}

void abandon_coverage(coverage_setup* setup) {
  free(setup->paths);
  setup->paths = nullptr;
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
