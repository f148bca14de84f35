// Fixture builders used by every predicate test.
#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Creates the files, pipes and terminals that tests work on, and sets file times. The void
// builders use fatal assertions, which return only from the builder, so a caller has to check for
// failure itself. set_mtime reports through its result instead, which lets a test skip. The two
// descriptor pairs use -1 for an end that is not open, and their destructors close only the
// others.
void write_file(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size()) << path;
  // Buffered bytes may reach the file only at close, so a write error can first show here.
  ASSERT_EQ(std::fclose(f), 0) << path;
}

void make_fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

void make_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly shorter, so that at least one zero byte of the cleared array ends the path.
  ASSERT_LT(path.size(), sizeof addr.sun_path) << path;
  path.copy(addr.sun_path, path.size());
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Closed before the check, so a failed bind leaves no descriptor open.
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
  // A file system with coarser times may accept the call and round: 5 nanoseconds stored as 0
  // gives false.
  return st.st_mtim.tv_sec == times[1].tv_sec && st.st_mtim.tv_nsec == nsec;
}

pseudo_terminal::pseudo_terminal() {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return;
  // The slave can be opened only after both calls. An early return leaves it at -1, so ok() is
  // false, and the destructor still closes the master.
  if (grantpt(master) != 0 || unlockpt(master) != 0) return;
  const char* name = ptsname(master);
  if (name) slave = open(name, O_RDWR | O_NOCTTY);
}

pseudo_terminal::~pseudo_terminal() {
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
}

pipe_pair::pipe_pair() {
  int fds[2];
  if (pipe(fds) == 0) {
    read_end = fds[0];
    write_end = fds[1];
  }
}

pipe_pair::~pipe_pair() {
  if (read_end >= 0) close(read_end);
  if (write_end >= 0) close(write_end);
}
