// cond-trace's coverage, the launcher's side (coverage_end.h).
#include "trace/launcher/coverage_end.h"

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
#include "trace/coverage/run_sites.h"
#include "trace/coverage/script_files.h"
#include "trace/coverage/text_places.h"
#include "trace/launcher/end.h"
#include "trace/launcher/finder_run.h"
#include "trace/shared/joined.h"
#include "trace/shared/say.h"

namespace {

// "+PATH\n" for each path, "-STARTUP\n", in a new block. The paths come
// absolute and without links, as every bash of the run takes them; so
// does the start-up file, whose own name may be a link too.
char* rules_of(const char* const* paths, int count, const char* startup) {
  char resolved[PATH_MAX];
  if (realpath(startup, resolved) != nullptr) startup = resolved;
  size_t n = strlen(startup) + 3;
  for (int i = 0; i < count; ++i) n += strlen(paths[i]) + 2;
  auto* rules = static_cast<char*>(malloc(n));
  if (rules == nullptr) end_without_memory();
  char* end = rules;
  for (int i = 0; i < count; ++i) end = stpcpy(stpcpy(stpcpy(end, "+"), paths[i]), "\n");
  stpcpy(stpcpy(stpcpy(end, "-"), startup), "\n");
  return rules;
}

int add_path(script_list* list, const char* path) { return add_script(list, path, strlen(path)); }

// The files the finder looks at: those of the run's sites and of its
// texts' frames, and with --all-scripts the scripts under the roots, each
// once and sorted; those that are gone are left out (the merge leaves
// them out too). The frames' files are asked for their words.
int ask_finder(const run_sites& r, const coverage_setup& setup, script_list* files,
               finder_requests* requests) {
  script_list frames = {};
  int failed = add_frame_files(r, &frames) != 0 || add_frame_files(r, files) != 0;
  for (size_t i = 0; i < r.count && !failed; ++i)
    if (r.sites[i].file != nullptr) failed = add_path(files, r.sites[i].file) != 0;
  if (!failed && setup.all_scripts)
    failed = find_scripts(setup.roots, static_cast<size_t>(setup.root_count), setup.startup, files) != 0;
  sort_scripts(files);
  sort_scripts(&frames);
  for (size_t i = 0; i < files->count && !failed; ++i) {
    struct stat record;
    if (stat(files->paths[i], &record) != 0) continue;
    const finder_request request = {has_script(frames, files->paths[i]) ? ask_words : ask_sites,
                                    files->paths[i], 0, nullptr};
    void* items = requests->list;
    failed = make_room(&items, requests->count, &requests->capacity, sizeof(finder_request)) != 0;
    if (!failed) {
      requests->list = static_cast<finder_request*>(items);
      requests->list[requests->count++] = request;
    }
  }
  release_scripts(&frames);
  return failed ? -1 : 0;
}

// The texts of eval and bash -c placed where they are written, with the
// sites of theirs that never ran, which the finder gives in turn.
int place_texts(coverage* c, const char* loadable, run_sites* r, const quoted_words& words) {
  finder_requests bodies = {};
  text_sites found = {};
  text_placing* p = begin_text_placing(r, c, words);
  const int failed = p == nullptr || text_bodies(p, &bodies) != 0 ||
                     add_never_run_sites(c, loadable, bodies.list, bodies.count, nullptr, &found) != 0 ||
                     add_body_sites(p, found) != 0 || place_text_sites(p) != 0;
  end_text_placing(p);
  release_text_sites(&found);
  release_finder_requests(&bodies);
  return failed ? -1 : 0;
}

// The run's sites and the sites that never ran, added to c: the finder
// gives the sites of the files and the words where the texts of eval and
// bash -c may be written.
int add_sites(coverage* c, const sites_image& image, const coverage_setup& setup) {
  run_sites r{};
  script_list files = {};
  finder_requests requests = {};
  quoted_words words = {};
  int failed = gather_shared_sites(&r, c, image) != 0 || ask_finder(r, setup, &files, &requests) != 0 ||
               add_never_run_sites(c, setup.loadable, requests.list, requests.count, &words, nullptr) != 0 ||
               place_texts(c, setup.loadable, &r, words) != 0 || place_run_sites(c, &r) != 0;
  release_run_sites(&r);
  release_scripts(&files);
  release_finder_requests(&requests);
  release_quoted_words(&words);
  if (!failed) fold_coverage(c);
  return failed ? -1 : 0;
}

// The closing line's part, kept for the launcher's closing line.
char* closing = nullptr;

void note_closing(const char* file, int status, const merge_summary& summary) {
  free(closing);
  closing = static_cast<char*>(malloc(strlen(file) + 3 * static_cast<size_t>(decimal_room) + 64));
  if (closing == nullptr) return;  // the closing line goes without it
  char* end = stpcpy(stpcpy(stpcpy(closing, "; "), file), status == 0 ? " updated: " : " not updated");
  if (status != 0) return;
  char room[decimal_room];
  end = stpcpy(stpcpy(end, decimal_text(summary.sites, room)),
               plural_word(summary.sites, " site, ", " sites, "));
  end = stpcpy(stpcpy(end, decimal_text(summary.fresh, room)), " new");
  if (summary.gone > 0)
    stpcpy(stpcpy(stpcpy(end, "; "), decimal_text(summary.gone, room)),
           plural_word(summary.gone, " gone file left out", " gone files left out"));
}

// Under --format=cobertura the threshold's verdict goes to standard
// error when it is not reached: 1 then.
int say_threshold_missed(const coverage& c, const report_threshold& threshold) {
  uint64_t sites = 0;
  uint64_t both = 0;
  count_report_sites(c, &sites, &both);
  if (reaches(threshold, both, sites)) return 0;
  char room[decimal_room], total[decimal_room];
  const uint64_t tenths = sites == 0 ? 0 : both * 1000 / sites;
  char share[decimal_room + 4];
  char* end = stpcpy(share, decimal_text(tenths / 10, room));
  *end++ = '.';
  *end++ = static_cast<char>('0' + tenths % 10);
  stpcpy(end, "%");
  say(share, " of ", decimal_text(sites, total),
      plural_word(sites, " site went both ways", " sites went both ways"),
      ", below --fail-under=", threshold.text);
  return 1;
}

}  // namespace

void prepare_coverage(const char* file, const char* const* under, int under_count,
                      const installation& installed, int all_scripts, coverage_setup* setup) {
  int status = check_coverage_file(file);
  if (status != 0) end_launch(status);
  char current[PATH_MAX];
  const char* const here[] = {current};
  if (under_count == 0) {
    if (realpath(".", current) == nullptr) {
      say("cannot find the current directory: ", strerror(errno));
      end_launch(1);
    }
    under = here;
    under_count = 1;
  }
  setup->paths = rules_of(under, under_count, installed.startup);
  setup->roots = static_cast<char**>(calloc(static_cast<size_t>(under_count), sizeof(char*)));
  setup->startup = strdup(installed.startup);
  setup->loadable = strdup(installed.loadable);
  if (setup->roots == nullptr || setup->startup == nullptr || setup->loadable == nullptr)
    end_without_memory();
  for (int i = 0; i < under_count; ++i) {
    setup->roots[setup->root_count] = strdup(under[i]);
    if (setup->roots[setup->root_count++] == nullptr) end_without_memory();
  }
  setup->all_scripts = all_scripts;
}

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
    if (add_sites(&counted, image, *setup) != 0) {
      say_no_memory();
      status = 1;
    } else {
      status = merge_into_coverage_file(file, &counted, &summary);
    }
    unmap_run(nullptr, &space);
  }
  note_closing(file, status, summary);
  release_coverage(&counted);
  abandon_coverage(setup);
  return status;
}

const char* coverage_closing() { return closing != nullptr ? closing : ""; }

void abandon_coverage(coverage_setup* setup) {
  free(setup->paths);
  for (int i = 0; i < setup->root_count; ++i) free(setup->roots[i]);
  free(setup->roots);
  free(setup->startup);
  free(setup->loadable);
  *setup = {};
}

int report_coverage(const char* file, int cobertura, const report_threshold& threshold) {
  coverage c{};
  int status = read_coverage_file(file, &c);
  if (status != 0) {
    release_coverage(&c);
    return status;
  }
  fold_coverage(&c);
  settle_line_hits(&c);
  char* directory = getcwd(nullptr, 0);
  int written = 0;
  int below = 0;
  if (cobertura) {
    struct stat record;
    uint64_t when = stat(file, &record) == 0 ? static_cast<uint64_t>(record.st_mtim.tv_sec) * 1000 +
                                                   static_cast<uint64_t>(record.st_mtim.tv_nsec / 1000000)
                                             : 0;
    cobertura_form form = {directory, when, "cond-trace " COND_PACKAGE_STRING};
    written = write_cobertura(STDOUT_FILENO, c, form);
    if (written == 0 && threshold.given) below = say_threshold_missed(c, threshold);
  } else {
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
