// The tracefile and the report through a real file (written_tracefile.h).
#include "written_tracefile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "temp_dir.h"
#include "trace/coverage/tracefile.h"

namespace {

// What the file at fd holds, which is then closed.
std::string written(int fd) {
  off_t size = lseek(fd, 0, SEEK_END);
  std::string text(static_cast<size_t>(size), '\0');
  EXPECT_EQ(pread(fd, text.data(), text.size(), 0), size);
  close(fd);
  return text;
}

}  // namespace

std::string written_tracefile(const coverage& c) {
  temp_dir dir;
  int fd = open((dir / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_EQ(write_tracefile(fd, c), 0);
  return written(fd);
}

std::string written_report(const std::string& text, const report_form& form) {
  coverage c{};
  tracefile_fault fault{};
  int functions = 0;
  EXPECT_EQ(read_tracefile(&c, text.data(), text.size(), &fault, &functions), tracefile_read);
  fold_coverage(&c);
  temp_dir dir;
  int fd = open((dir / "report").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_EQ(write_report(fd, c, form), 0);
  release_coverage(&c);
  return written(fd);
}
