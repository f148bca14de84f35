// The tracefile through a real file (written_tracefile.h).
#include "written_tracefile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "temp_dir.h"
#include "trace/coverage/tracefile.h"

std::string written_tracefile(const coverage& c) {
  temp_dir dir;
  int fd = open((dir / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_EQ(write_tracefile(fd, c), 0);
  off_t size = lseek(fd, 0, SEEK_END);
  std::string text(static_cast<size_t>(size), '\0');
  EXPECT_EQ(pread(fd, text.data(), text.size(), 0), size);
  close(fd);
  return text;
}
