/*
 * Builds file-system objects for tests through direct system calls and checks the results with
 * gtest assertions, which return from the helper at the first failure. The timestamp helper
 * instead reports its outcome as a bool, so the caller can decide what an unsupported time means.
 */
#include "fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

void write_file(const std::string& path, const std::string& content, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << path;
  ssize_t written = write(fd, content.data(), content.size());
  // The mode given to open is cut by the umask and ignored for an existing file, so it is set
  // again here.
  int mode_set = fchmod(fd, mode);
  int closed = close(fd);
  ASSERT_EQ(written, static_cast<ssize_t>(content.size())) << path;
  ASSERT_EQ(mode_set, 0) << path;
  ASSERT_EQ(closed, 0) << path;
}

void make_fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

void make_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The strict bound leaves room for the NUL that the zeroed address supplies.
  ASSERT_LT(path.size(), sizeof addr.sun_path) << path;
  path.copy(addr.sun_path, path.size());
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  close(fd);
  ASSERT_EQ(rc, 0) << path;
}

bool set_mtime(const std::string& path, long long sec, long nsec, bool follow_links) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(sec);
  times[0].tv_nsec = nsec;
  times[1] = times[0];
  int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
  if (utimensat(AT_FDCWD, path.c_str(), times, flags) != 0) return false;
  struct stat st;
  if ((follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
  return st.st_mtim.tv_sec == times[1].tv_sec && st.st_mtim.tv_nsec == nsec;
}
