// The world around a fuzzed run (world.h): the fixture's names, the ids and
// the descriptors. Everything it holds open lies at descriptor 600 and up,
// out of the way of the descriptors the runs name.
#include "world.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include <iterator>
#include <thread>
#include <vector>

#include "fixture_tree.h"

namespace {

constexpr int kept_at = 600;  // the first descriptor the world keeps for itself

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

// While a run is on: the descriptors 0, 1, 2 and the terminal's as they
// were (a copy, or -1 for one that was not open).
int saved[3] = {-1, -1, -1};
int saved_terminal_place = -1, saved_terminal_fd = -1;
world_setting current;
std::string out_text, err_text;

int keep(int fd) {
  if (fd < 0) {
    perror("fuzz world");
    abort();
  }
  int high = fcntl(fd, F_DUPFD_CLOEXEC, kept_at);
  close(fd);
  return high;
}

void start() {
  static bool started = false;
  if (started) return;
  started = true;
  fixture_directory();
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

int copy_of(int fd) { return fcntl(fd, F_GETFD) < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, kept_at); }
void put_back(int fd, int copy) {
  if (copy < 0) {
    close(fd);
    return;
  }
  dup2(copy, fd);
  close(copy);
}

void place_output(int fd, int mode, int capture) {
  if (mode == 0) {
    ftruncate(capture, 0);
    lseek(capture, 0, SEEK_SET);
    dup2(capture, fd);
  } else if (mode == 1) {
    dup2(kept.full, fd);
  } else {
    close(fd);
  }
}

std::string read_capture(int capture) {
  std::string text;
  off_t size = lseek(capture, 0, SEEK_END);
  if (size <= 0) return text;
  text.resize(static_cast<size_t>(size));
  ssize_t n = pread(capture, text.data(), text.size(), 0);
  text.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return text;
}

void fail(const char* step) {
  perror(step);
  abort();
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
  if (setgroups(groups.size(), groups.data()) != 0) fail("setgroups");
  if (setresgid(rgid, egid, -1) != 0) fail("setresgid");
  if (setresuid(-1, euid, -1) != 0) fail("setresuid");  // the saved uid stays root
}

void give_back_identity() {
  if (!is_root || current.identity == 0 || current.identity == 7) return;
  if (setresuid(-1, started_euid, -1) != 0 || setresgid(started_rgid, started_egid, -1) != 0 ||
      setgroups(started_groups.size(), started_groups.data()) != 0) {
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

void world_enter(const world_setting& setting) {
  start();
  current = setting;
  for (int fd = 0; fd < 3; ++fd) saved[fd] = copy_of(fd);
  place_output(1, setting.out_mode, kept.out_capture);
  place_output(2, setting.err_mode, kept.err_capture);
  saved_terminal_place = -1;
  if (setting.terminal_at >= 0 && kept.terminal >= 0) {
    saved_terminal_place = setting.terminal_at;
    saved_terminal_fd = setting.terminal_at < 3 ? -1 : copy_of(setting.terminal_at);
    dup2(kept.terminal, setting.terminal_at);
  }
  take_identity(setting.identity);
  entered = true;
}

void world_leave() {
  if (!entered) return;
  entered = false;
  give_back_identity();
  if (saved_terminal_place >= 3) put_back(saved_terminal_place, saved_terminal_fd);
  for (int fd = 0; fd < 3; ++fd) put_back(fd, saved[fd]);
  out_text = world_out_captured(current) ? read_capture(kept.out_capture) : "";
  err_text = world_err_captured(current) ? read_capture(kept.err_capture) : "";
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
  // libFuzzer discards the targets' descriptor 2 (-close_fd_mask); its own
  // report goes to a copy, which the sanitizers' reporting also uses.
  std::string text = "fuzz check failed: " + what + "\n" + detail;
  __sanitizer_report_error_summary(text.c_str());
  abort();
}
