// The world around a fuzzed run (world.h): the fixture's names, the ids and
// the descriptors. Everything it holds open lies at descriptor 600 and up,
// out of the way of the descriptors the runs name, or as high as a lower
// limit on descriptors lets it (ulimit -n).
//
// Most inputs ask for little of the world, and what a run costs outside
// the program is what limits the runs a second. So the world changes, for
// a run, only the descriptors that the run wants otherwise than the
// process has them, and after the run puts back only those; they go back
// after every run, since between runs the process may start programs
// that inherit them (the symbolizer that libFuzzer starts to name a newly
// covered function, whose own messages would otherwise land in a later
// run's capture). A capture is never truncated (which frees the memory
// file's pages, only for the next run to fault them in again): a run
// writes from its start on, and what it wrote is the bytes up to the
// offset it left. What the runs wrote is read into buffers that keep
// their room, so that a run allocates no more than it frees, and
// libFuzzer, which suspects a leak in any run that does, never runs an
// input twice for it. The ids change only for a run that asks for other
// ids than those the process started with, and go back after it, since
// libFuzzer then writes the corpus and the findings as whoever the
// process is; they change by system calls of the calling thread alone,
// not by the C library's calls, which stop every thread of the process to
// change its ids too (the terminal's reader, libFuzzer's memory watch),
// at the cost of a signal to each.
#include "world.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include <iterator>
#include <thread>
#include <vector>

#include "fixture_tree.h"

namespace {

int kept_at = 600;  // the first descriptor the world keeps for itself (start() may lower it)

struct kept_descriptors {
  int out_capture = -1, err_capture = -1;  // memory files
  int full = -1;                           // /dev/full
  int terminal = -1;                       // the pseudo-terminal's slave end
  int terminal_master = -1;                // its master end, read all the time
};

kept_descriptors kept;
std::vector<gid_t> started_groups;
uid_t started_euid;
gid_t started_rgid, started_egid;
bool is_root = false;
bool entered = false;
bool ids_changed = false;

// The descriptors a run may find changed, and what each holds now: as the
// process started (its copy in started_copy, or -1 when it was not open),
// or one of the world's own.
enum holding { as_started, out_capture, err_capture, full_file, closed, terminal };
constexpr int places[] = {0, 1, 2, 5};
constexpr int place_count = 4;
holding held[place_count] = {as_started, as_started, as_started, as_started};
int started_copy[place_count] = {-1, -1, -1, -1};

// A capture's offset stands behind an earlier run's output until it is
// set back to the start.
bool out_dirty = false, err_dirty = false;

world_setting current;
std::string out_text, err_text;  // their room kept from run to run

void fail(const char* step) {
  perror(step);
  abort();
}

// The world's own copy of fd, high up, or an abort that says why there is
// none: a world that went on without it would put nothing where a run
// wants a capture, and report the difference as a finding.
int keep(int fd) {
  if (fd < 0) fail("fuzz world");
  int high = fcntl(fd, F_DUPFD_CLOEXEC, kept_at);
  if (high < 0) fail("fuzz world: a descriptor of its own");
  close(fd);
  return high;
}

// A copy of fd as the process has it, or -1 when it is not open.
int copy_of(int fd) { return fcntl(fd, F_GETFD) < 0 ? -1 : keep(fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

// The world's descriptors stay below the limit on descriptors, with room
// for the ten or so it keeps; above the ones a run may name by a small
// number, they need not be far.
void place_kept_descriptors() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const rlim_t room = 16;
  if (limit.rlim_cur < 64 + room) {
    fprintf(stderr, "fuzz world: ulimit -n %llu leaves no room for the world's descriptors\n",
            static_cast<unsigned long long>(limit.rlim_cur));
    abort();
  }
  if (limit.rlim_cur - room < static_cast<rlim_t>(kept_at)) kept_at = static_cast<int>(limit.rlim_cur - room);
}

void start() {
  static bool started = false;
  if (started) return;
  started = true;
  place_kept_descriptors();
  fixture_directory();
  for (int i = 0; i < place_count; ++i) started_copy[i] = copy_of(places[i]);
  out_text.reserve(65536);
  err_text.reserve(65536);
  kept.out_capture = keep(memfd_create("stdout", MFD_CLOEXEC));
  kept.err_capture = keep(memfd_create("stderr", MFD_CLOEXEC));
  kept.full = keep(open("/dev/full", O_WRONLY | O_CLOEXEC));
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
    kept.terminal = keep(open(ptsname(master), O_RDWR | O_NOCTTY));
    kept.terminal_master = keep(master);
    // Whatever a run writes to the terminal is read at once, so that a long
    // help text or diagnostic never waits for room.
    std::thread([] {
      char discarded[4096];
      for (;;)
        if (read(kept.terminal_master, discarded, sizeof discarded) < 0 && errno != EINTR) usleep(1000);
    }).detach();
  }
  is_root = geteuid() == 0;
  started_euid = geteuid();
  started_rgid = getgid();
  started_egid = getegid();
  int count = getgroups(0, nullptr);
  started_groups.resize(static_cast<size_t>(count > 0 ? count : 0));
  if (count > 0) getgroups(count, started_groups.data());
}

// Puts what the setting wants at place i, when something else is there.
void hold(int i, holding wanted) {
  if (held[i] == wanted) return;
  const int fd = places[i];
  switch (wanted) {
    case as_started:
      if (started_copy[i] < 0)
        close(fd);
      else
        dup2(started_copy[i], fd);
      break;
    case out_capture: dup2(kept.out_capture, fd); break;
    case err_capture: dup2(kept.err_capture, fd); break;
    case full_file: dup2(kept.full, fd); break;
    case closed: close(fd); break;
    case terminal: dup2(kept.terminal, fd); break;
  }
  held[i] = wanted;
}

holding output_holding(int mode, holding capture) {
  if (mode == 0) return capture;
  return mode == 1 ? full_file : closed;
}

void empty_capture(int capture, bool& dirty) {
  if (!dirty) return;
  lseek(capture, 0, SEEK_SET);  // the offset the run's descriptor shares
  dirty = false;
}

// What the run wrote: the bytes from the start up to the offset it left.
void read_capture(int capture, bool& dirty, std::string& text) {
  text.clear();
  off_t end = lseek(capture, 0, SEEK_CUR);
  if (end <= 0) return;
  dirty = true;
  text.resize(static_cast<size_t>(end));
  ssize_t n = pread(capture, text.data(), text.size(), 0);
  text.resize(n < 0 ? 0 : static_cast<size_t>(n));
}

// The calling thread's ids, set by the kernel's calls themselves (see the
// top of the file).
int set_groups(const std::vector<gid_t>& groups) {
  return static_cast<int>(syscall(SYS_setgroups, groups.size(), groups.data()));
}
int set_gids(gid_t real, gid_t effective) {
  return static_cast<int>(syscall(SYS_setresgid, real, effective, static_cast<gid_t>(-1)));
}
int set_euid(uid_t effective) {
  return static_cast<int>(syscall(SYS_setresuid, static_cast<uid_t>(-1), effective, static_cast<uid_t>(-1)));
}

void take_identity(int identity) {
  if (!is_root) return;
  std::vector<gid_t> groups;
  uid_t euid = 0;
  gid_t rgid = 0, egid = 0;
  switch (identity) {
    case 1: euid = fixture_user, rgid = egid = fixture_user_group; break;
    case 2: euid = fixture_user, rgid = fixture_real_group, egid = fixture_effective_group; break;
    case 3:
      euid = fixture_user, rgid = egid = fixture_user_group;
      groups.assign(std::begin(fixture_short_groups), std::end(fixture_short_groups));
      break;
    case 4:
      euid = fixture_user, rgid = egid = fixture_user_group;
      for (int i = 0; i < fixture_long_groups_count; ++i) groups.push_back(fixture_long_groups_first + i);
      break;
    case 5: egid = fixture_effective_group; break;
    case 6: euid = fixture_owner, rgid = egid = fixture_owner_group; break;
    default: return;  // as started
  }
  ids_changed = true;
  if (set_groups(groups) != 0) fail("setgroups");
  if (set_gids(rgid, egid) != 0) fail("setresgid");
  if (set_euid(euid) != 0) fail("setresuid");  // the saved uid stays root
}

void give_back_identity() {
  if (!ids_changed) return;
  ids_changed = false;
  int failed = set_euid(started_euid) != 0;
  failed = failed || set_gids(started_rgid, started_egid) != 0;
  failed = failed || set_groups(started_groups) != 0;
  if (failed) {
    perror("fuzz world: the ids cannot be taken back");
    _exit(70);
  }
  prctl(PR_SET_DUMPABLE, 1);  // a change of ids cleared it
}

}  // namespace

world_setting world_setting_from(uint8_t selector, uint8_t descriptors) {
  static const int terminal_places[8] = {-1, 0, 1, 2, 5, -1, -1, -1};
  world_setting s;
  s.identity = (selector >> 3) & 7;
  s.out_mode = (descriptors & 3) == 3 ? 0 : descriptors & 3;
  s.err_mode = ((descriptors >> 2) & 3) == 3 ? 0 : (descriptors >> 2) & 3;
  s.terminal_at = terminal_places[(descriptors >> 4) & 7];
  return s;
}

std::string world_word(const char* word) {
  if (word[0] != '@') return word;
  start();
  if (word[1] == '~') return fixture_deep_directory() + "/" + (word + 2);
  return fixture_directory() + "/" + (word + 1);
}

void world_append_words(const std::vector<char*>& words, std::vector<std::string>& storage,
                        std::vector<char*>& argv) {
  size_t named = storage.size();
  for (char* word : words) named += word[0] == '@';
  storage.reserve(named);  // the pointers into it stay where they are
  for (char* word : words) {
    if (word[0] != '@') {
      argv.push_back(word);
      continue;
    }
    storage.push_back(world_word(word));
    argv.push_back(storage.back().data());
  }
}

void world_enter(const world_setting& setting) {
  start();
  current = setting;
  const int on_terminal = kept.terminal >= 0 ? setting.terminal_at : -1;
  holding wanted[place_count] = {as_started, output_holding(setting.out_mode, out_capture),
                                 output_holding(setting.err_mode, err_capture), as_started};
  for (int i = 0; i < place_count; ++i) {
    if (places[i] == on_terminal) wanted[i] = terminal;
    if (wanted[i] == out_capture) empty_capture(kept.out_capture, out_dirty);
    if (wanted[i] == err_capture) empty_capture(kept.err_capture, err_dirty);
    hold(i, wanted[i]);
  }
  take_identity(setting.identity);
  entered = true;
}

void world_leave() {
  if (!entered) return;
  entered = false;
  give_back_identity();
  out_text.clear();
  err_text.clear();
  if (held[1] == out_capture) read_capture(kept.out_capture, out_dirty, out_text);
  if (held[2] == err_capture) read_capture(kept.err_capture, err_dirty, err_text);
  for (int i = 0; i < place_count; ++i) hold(i, as_started);
}

bool world_out_captured(const world_setting& s) { return s.out_mode == 0 && s.terminal_at != 1; }
bool world_err_captured(const world_setting& s) { return s.err_mode == 0 && s.terminal_at != 2; }
const std::string& world_out() { return out_text; }
const std::string& world_err() { return err_text; }

bool world_out_writable(const world_setting& s) {
  return s.terminal_at == 1 ? kept.terminal >= 0 || s.out_mode == 0 : s.out_mode == 0;
}

void world_breach(const std::string& what, const std::string& detail) {
  world_leave();
  // The process aborts: the tree goes now, since nothing runs at its exit.
  fixture_remove();
  // libFuzzer discards the targets' descriptor 2 (-close_fd_mask); its own
  // report goes to a copy, which the sanitizers' reporting also uses.
  std::string text = "fuzz check failed: " + what + "\n" + detail;
  __sanitizer_report_error_summary(text.c_str());
  abort();
}
