// The fixture tree. Made as root it has every owner and device it names;
// made as another user the chowns and device nodes fail and are left out,
// and the other files stay. It is made under TMPDIR when every user can
// enter that (the runs under other ids look inside), else under /tmp, so
// that the scripts that run the targets can give each run a folder of its
// own and remove it whatever way the target ended.
#include "fixture_tree.h"

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string directory;
std::string deep;

std::string at(const char* name) { return directory + "/" + name; }

void file(const char* name, mode_t mode, const char* content, uid_t owner = 0, gid_t group = 0) {
  std::string path = at(name);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  for (const char* p = content; *p != '\0';) {
    ssize_t n = write(fd, p, strlen(p));
    if (n <= 0) break;
    p += n;
  }
  close(fd);
  (void)chown(path.c_str(), owner, group);
  chmod(path.c_str(), mode);  // after chown, which clears the set-id bits
}

void link_to(const char* name, const char* target) { (void)symlink(target, at(name).c_str()); }

void times(const char* name, time_t seconds, long nanoseconds) {
  const timespec both[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  utimensat(AT_FDCWD, at(name).c_str(), both, 0);
}

void socket_at(const char* name) {
  std::string path = at(name);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return;
  (void)bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  close(fd);  // the socket file stays
}

// A chain of directories under the tree whose last one, with "/f", is a
// path of exactly PATH_MAX - 1 bytes, the longest a lookup takes.
void deep_chain() {
  deep = at("deep");
  mkdir(deep.c_str(), 0755);
  const size_t wanted = PATH_MAX - 1 - 2;
  while (wanted - deep.size() > 256) {
    deep += "/" + std::string(250, 'a');
    mkdir(deep.c_str(), 0755);
  }
  deep += "/" + std::string(wanted - deep.size() - 1, 'b');
  mkdir(deep.c_str(), 0755);
  int fd = open((deep + "/f").c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) close(fd);
}

int remove_one(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// Whether every user can look up names in the directory: each directory on
// its path has the others' search bit.
int every_user_can_enter(const char* path) {
  if (path == nullptr || path[0] != '/') return 0;
  std::string prefix = path;
  for (;;) {
    struct stat record;
    if (stat(prefix.empty() ? "/" : prefix.c_str(), &record) != 0 || !S_ISDIR(record.st_mode) ||
        !(record.st_mode & S_IXOTH))
      return 0;
    if (prefix.empty()) return 1;
    prefix.erase(prefix.rfind('/'));
  }
}

void make_tree() {
  const char* base = getenv("TMPDIR");
  std::string name = std::string(every_user_can_enter(base) ? base : "/tmp") + "/cond-fuzz-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    perror("fixture: mkdtemp");
    abort();
  }
  directory = name;
  chmod(name.c_str(), 0755);  // the runs under other ids look inside
  atexit(fixture_remove);
  mode_t mask = umask(0);
  file("f", 0644, "data\n");
  file("e", 0644, "");
  mkdir(at("d").c_str(), 0755);
  mkdir(at("k").c_str(), 01777);
  file("u", 04755, "#!/bin/sh\n");
  file("g", 02755, "#!/bin/sh\n");
  file("n", 0000, "unreadable\n");
  file("x", 0711, "#!/bin/sh\n");
  mkfifo(at("p").c_str(), 0644);
  socket_at("s");
  mknod(at("c").c_str(), S_IFCHR | 0666, makedev(1, 3));
  mknod(at("b").c_str(), S_IFBLK | 0660, makedev(7, 0));
  link_to("l", "f");
  link_to("ld", "missing");
  link_to("lo", "lo");
  link_to("lp", "lq");
  link_to("lq", "lp");
  link_to("dl", "d");
  link_to("ll", "l");  // a link to a link, followed on to f
  (void)link(at("f").c_str(), at("h").c_str());
  // t1 is a nanosecond after t0, across a second; t2 equals t0; t3 is a
  // nanosecond before t0, within its second.
  for (const char* t : {"t0", "t1", "t2", "t3"}) file(t, 0644, "");
  times("t0", 1000000000, 999999999);
  times("t1", 1000000001, 0);
  times("t2", 1000000000, 999999999);
  times("t3", 1000000000, 999999998);
  // Each class of bits decides for someone.
  file("ou", 0700, "", fixture_user, fixture_user_group);
  file("om", 0077, "", fixture_user, fixture_user_group);
  file("oa", 0070, "", 0, fixture_real_group);
  file("ob", 0070, "", 0, fixture_effective_group);
  file("os", 0060, "", 0, fixture_short_groups[1]);
  file("ol", 0050, "", 0, fixture_long_groups_first + fixture_long_groups_count - 1);
  file("oo", 0007, "", fixture_owner, fixture_owner_group);
  file("ox", 0001, "");
  deep_chain();
  umask(mask);
}

}  // namespace

const std::string& fixture_directory() {
  if (directory.empty()) make_tree();
  return directory;
}

void fixture_remove() {
  if (!directory.empty()) nftw(directory.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

const std::string& fixture_deep_directory() {
  fixture_directory();
  return deep;
}
