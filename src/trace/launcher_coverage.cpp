// cond-trace's coverage, the launcher's side (launcher_coverage.h).
#include "trace/launcher_coverage.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/decimal.h"
#include "trace/coverage/cobertura.h"
#include "trace/coverage/coverage_file.h"
#include "trace/coverage/coverage_report.h"
#include "trace/coverage/joined.h"
#include "trace/coverage/run_sites.h"
#include "trace/coverage/say.h"
#include "trace/coverage/script_files.h"
#include "trace/launcher_sites.h"

namespace {

// Ends the launcher with status 1, and only the preparation uses it. finish_coverage says the same
// words but returns a status, so that its releases still run.
[[noreturn]] void no_memory() {
  say("memory exhausted");
  exit(1);
}

// "+PATH\n" for each path, "-STARTUP\n", in a new block. The paths come
// absolute and without links, as every bash of the run takes them; so
// does the start-up file, whose own name may be a link too.
char* rules_of(const char* const* paths, int count, const char* startup) {
  char resolved[PATH_MAX];
  // Where the name cannot be resolved, the rule keeps it as it was given.
  if (realpath(startup, resolved) != nullptr) startup = resolved;
  // The 3 is for "-", "\n" and the closing null; each path adds 2 for its "+" and "\n". With
  // "/src" and the start-up file "/t/c.bash" that makes 12 + 6 = 18 bytes, which the text fills
  // exactly.
  size_t n = strlen(startup) + 3;
  for (int i = 0; i < count; ++i) n += strlen(paths[i]) + 2;
  auto* rules = static_cast<char*>(malloc(n));
  if (rules == nullptr) no_memory();
  char* end = rules;
  for (int i = 0; i < count; ++i) end = stpcpy(stpcpy(stpcpy(end, "+"), paths[i]), "\n");
  stpcpy(stpcpy(stpcpy(end, "-"), startup), "\n");
  return rules;
}

// The files of the folded run that still exist, and with --all-scripts
// the scripts under the roots, each once and sorted, found for the sites
// that never ran.
int add_sites_that_never_ran(coverage* run, const coverage_setup& setup) {
  script_list files = {};
  int failed = 0;
  for (size_t i = 0; i < run->branch_count && !failed; ++i) {
    const char* file = run->branches[i].file;
    // Comparing with the previous branch alone finds repeats only where a file's branches stand
    // together, which is why the run must come in folded.
    if (i > 0 && strcmp(run->branches[i - 1].file, file) == 0) continue;
    struct stat record;
    if (stat(file, &record) != 0) continue;  // gone: the merge leaves it out
    void* items = files.paths;
    char* copy = strdup(file);
    failed = copy == nullptr || make_room(&items, files.count, &files.capacity, sizeof(char*)) != 0;
    if (failed) {
      // The copy is not in the list yet, so release_scripts would not free it.
      free(copy);
      break;
    }
    files.paths = static_cast<char**>(items);
    files.paths[files.count++] = copy;
  }
  if (!failed && setup.all_scripts)
    failed = find_scripts(setup.roots, static_cast<size_t>(setup.root_count), setup.startup, &files) != 0;
  // Null here means either an earlier failure or no memory for the copy; the check after the block
  // turns both into a failure.
  char* loadable = failed ? nullptr : strdup(setup.startup);
  if (loadable != nullptr) {
    // Cut at the last dot: "/lib/x.bash" becomes "/lib/x".
    char* suffix = strrchr(loadable, '.');  // the start-up file is the loadable's name and ".bash"
    if (suffix != nullptr) *suffix = '\0';
    failed = add_never_run_sites(run, loadable, files.paths, files.count) != 0;
  }
  failed = failed || loadable == nullptr;
  free(loadable);
  release_scripts(&files);
  // The sites just added must be folded in with those that ran before the merge takes them.
  if (!failed) fold_coverage(run);
  return failed ? -1 : 0;
}

// The closing line's part, kept for the launcher's closing line.
char* closing = nullptr;

// Leaves text such as "; FILE updated: 12 sites, 3 new; 1 gone file left out". The fixed words
// take at most 46 characters, so 64 covers them and the closing null, beside the name and three
// numbers. With a status other than 0 the text stops at " not updated" and the summary is not
// read.
void note_closing(const char* file, int status, const merge_summary& summary) {
  free(closing);
  closing = static_cast<char*>(malloc(strlen(file) + 3 * static_cast<size_t>(decimal_room) + 64));
  if (closing == nullptr) return;  // the closing line goes without it
  char* end = stpcpy(stpcpy(stpcpy(closing, "; "), file), status == 0 ? " updated: " : " not updated");
  if (status != 0) return;
  // One buffer serves each number in turn, since stpcpy has copied the last one out before the
  // next is written.
  char room[decimal_room];
  end = stpcpy(stpcpy(end, decimal_text(summary.sites, room)), summary.sites == 1 ? " site, " : " sites, ");
  end = stpcpy(stpcpy(end, decimal_text(summary.fresh, room)), " new");
  if (summary.gone > 0)
    stpcpy(stpcpy(stpcpy(end, "; "), decimal_text(summary.gone, room)),
           summary.gone == 1 ? " gone file left out" : " gone files left out");
}

// Under --format=cobertura the threshold's verdict goes to standard
// error when it is not reached: 1 then.
int say_threshold_missed(const coverage& c, const report_threshold& threshold) {
  uint64_t sites = 0;
  uint64_t both = 0;
  count_report_sites(c, &sites, &both);
  if (reaches(threshold, both, sites)) return 0;
  char room[decimal_room], total[decimal_room];
  // Tenths of a percent, rounded down, so that a missed share never shows as 100.0%: 1999 of 2000
  // gives 999, shown as "99.9%". No sites gives 0 and avoids the division.
  const uint64_t tenths = sites == 0 ? 0 : both * 1000 / sites;
  char share[decimal_room + 4];
  char* end = stpcpy(share, decimal_text(tenths / 10, room));
  *end++ = '.';
  *end++ = static_cast<char>('0' + tenths % 10);
  stpcpy(end, "%");
  say(share, " of ", decimal_text(sites, total),
      sites == 1 ? " site went both ways" : " sites went both ways", ", below --fail-under=", threshold.text);
  return 1;
}

}  // namespace

void name_coverage_messages(const char* name) { say_name = name; }

// Returns only on success; otherwise it exits, with the file check's own status or with 1.
// setup->root_count must come in as 0, because the roots are stored from that index on. The roots
// and the start-up name are copied, and finish_coverage or abandon_coverage frees them.
void prepare_coverage(const char* file, const char* const* under, int under_count, const char* startup,
                      int all_scripts, coverage_setup* setup) {
  int status = check_coverage_file(file);
  if (status != 0) exit(status);
  char current[PATH_MAX];
  const char* const here[] = {current};
  // Without any --under the current directory is the one root.
  if (under_count == 0) {
    if (realpath(".", current) == nullptr) {
      say("cannot find the current directory: ", strerror(errno));
      exit(1);
    }
    under = here;
    under_count = 1;
  }
  setup->paths = rules_of(under, under_count, startup);
  setup->roots =
      static_cast<char**>(calloc(under_count > 0 ? static_cast<size_t>(under_count) : 1, sizeof(char*)));
  setup->startup = strdup(startup);
  if (setup->roots == nullptr || setup->startup == nullptr) no_memory();
  for (int i = 0; i < under_count; ++i)
    if ((setup->roots[setup->root_count++] = strdup(under[i])) == nullptr) no_memory();
  setup->all_scripts = all_scripts;
}

// Takes over the setup: it is released here whether the merge succeeds or not. The closing text is
// noted on failure too, so coverage_closing can tell that the file was not updated.
int finish_coverage(const char* file, trace_run* run, int descriptor, coverage_setup* setup) {
  coverage counted{};
  site_space space;
  int status = 0;
  merge_summary summary = {};
  if (map_run_sites(descriptor, run, &space) != 0) {
    say("cannot read the run's sites: ", strerror(errno));
    status = 1;
  } else {
    const sites_image image = {space.buckets, space.head != nullptr ? space.head->bucket_count : 0,
                               space.arena, space.mapped};
    if (add_run_sites(&counted, image) != 0 || add_sites_that_never_ran(&counted, *setup) != 0) {
      say("memory exhausted");
      status = 1;
    } else {
      // The merge's own status is passed on, not reduced to 1.
      status = merge_into_coverage_file(file, &counted, &summary);
    }
    unmap_run(nullptr, &space);
  }
  note_closing(file, status, summary);
  release_coverage(&counted);
  abandon_coverage(setup);
  return status;
}

// The text stays owned here, so the caller must not free it; it is empty until finish_coverage has
// noted something.
const char* coverage_closing() { return closing != nullptr ? closing : ""; }

// Resetting the fields makes a second call harmless: the pointers are null and there are no roots
// to walk.
void abandon_coverage(coverage_setup* setup) {
  free(setup->paths);
  for (int i = 0; i < setup->root_count; ++i) free(setup->roots[i]);
  free(setup->roots);
  free(setup->startup);
  *setup = {nullptr, nullptr, 0, 0, nullptr};
}

// Returns the reading's status if that fails, and 1 for a failed write or a share below the
// threshold. The text report judges the threshold itself, through its form and `below`.
int report_coverage(const char* file, int cobertura, const report_threshold& threshold) {
  coverage c{};
  int status = read_coverage_file(file, &c);
  if (status != 0) {
    release_coverage(&c);
    return status;
  }
  fold_coverage(&c);
  char* directory = getcwd(nullptr, 0);
  int written = 0;
  int below = 0;
  if (cobertura) {
    struct stat record;
    // Milliseconds since the epoch: 12 s and 345678901 ns give 12345. It is 0 when the file's
    // record cannot be read.
    uint64_t when = stat(file, &record) == 0 ? static_cast<uint64_t>(record.st_mtim.tv_sec) * 1000 +
                                                   static_cast<uint64_t>(record.st_mtim.tv_nsec / 1000000)
                                             : 0;
    cobertura_form form = {directory, when, "cond-trace " COND_PACKAGE_STRING};
    written = write_cobertura(STDOUT_FILENO, c, form);
    // The verdict is given only after the XML was written whole, so a write error is the sole
    // complaint.
    if (written == 0 && threshold.given) below = say_threshold_missed(c, threshold);
  } else {
    // The brief form is for a terminal, with 80 columns unless the terminal tells of at least 20.
    // Only that form is given the directory.
    report_form form = {isatty(STDOUT_FILENO), 80, nullptr, threshold};
    winsize size;
    if (form.brief && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20)
      form.width = size.ws_col;
    form.directory = form.brief ? directory : nullptr;
    written = write_report(STDOUT_FILENO, c, form, &below);
  }
  if (written != 0) {
    say("write error");
    status = 1;
  } else if (below) {
    status = 1;
  }
  free(directory);
  release_coverage(&c);
  return status;
}
