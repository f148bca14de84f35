// "-t" on real pseudo-terminals (both ends) and on descriptors that are no
// terminal (pipes, files, sockets, directories, devices, closed ones): which
// descriptor is examined, which words are taken as one, and that descriptors
// outside the range of int name no terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "descriptor_pairs.h"
#include "expect_run.h"
#include "fixtures.h"
#include "temp_dir.h"

namespace {

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tty.ok()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  }
  pseudo_terminal tty;
};

TEST_F(Terminal, StandardInput) {
  run_options options;
  options.stdin_fd = tty.slave;
  expect_runs(
      {
          {{"-t", "0"}, 0},
          {{"-t", " 0 "}, 0},
          {{"-t", "\t0\t"}, 0},
          {{"-t", "00"}, 0},
          {{"-t", "+0"}, 0},
          {{"-t", "-0"}, 0},
          {{"-t", "1"}, 1},
          {{"-t", "x"}, 1},
          {{"x", "-a", "-t"}, 1},
          // The blank-padded word is taken as the descriptor, so nothing is left over.
          {{"-t", " 0 ", "-a", "x"}, 0},
          {{"(", "-t", "0", ")"}, 0},
          {{"!", "-t", "0"}, 1},
          // Larger than any int: no descriptor, whatever it would wrap to.
          {{"-t", "4294967296"}, 1},
          {{"-t", "-4294967296"}, 1},
          {{"-t", "18446744073709551616"}, 1},
          {{"-t", "4294967296", "-a", "x"}, 1},
          {{"-t", "000000000000000000000000000000"}, 0},
      },
      options);
  run_options bracket = options;
  bracket.argv0 = "[";
  expect_run({"-t", "0", "]"}, 0, "", bracket);
}

TEST_F(Terminal, StandardOutput) {
  run_options options;
  options.stdout_fd = tty.slave;
  expect_runs(
      {
          {{"-t", "1"}, 0},
          {{"-t", " 1 "}, 0},
          {{"-t", "+1"}, 0},
          {{"-t", "01"}, 0},
          {{"-t", "00000000000000000000000000000001"}, 0},
          {{"-t", "0"}, 1},
          {{"-t", "2"}, 1},
          // No descriptor word: standard output is examined.
          {{"x", "-a", "-t"}, 0},
          {{"(", "-t", ")"}, 0},
          {{"-t", "-a", "x"}, 0},
          // Two words: a word that is no integer is ignored.
          {{"-t", "x"}, 0},
          {{"-t", ""}, 0},
          {{"-t", "-l"}, 0},
          {{"-t", "1x"}, 0},
          {{"-t", "1\n"}, 0},
          {{"-t", "0x1"}, 0},
          // In the grammar such a word is left over.
          {{"-t", "1\n", "-a", "x"}, 1, "cond: too many arguments\n"},
          {{"-t", "1 2", "-a", "x"}, 1, "cond: too many arguments\n"},
          {{"-t", "-l", "abc", "-a", "x"}, 1, "cond: too many arguments\n"},
          {{"!", "-t", "x"}, 1, "cond: too many arguments\n"},
          {{"!", "-t", "1"}, 1},
          // Descriptors that are no open terminal, consumed as words.
          {{"-t", "-1"}, 1},
          {{"-t", "-1", "-a", "x"}, 1},
          {{"-t", "99999999999"}, 1},
          {{"-t", "2147483647"}, 1},
          {{"-t", "2147483648"}, 1},
          {{"-t", "-2147483648"}, 1},
          {{"-t", "-2147483649"}, 1},
          {{"-t", "4294967297"}, 1},
          {{"-t", "-4294967295"}, 1},
          {{"-t", "18446744073709551617"}, 1},
          {{"-t", "99999999999999999999999999999999999999"}, 1},
          {{"-t", "4294967297", "-a", "x"}, 1},
          {{"-t", "99999999999", "-o", ""}, 1},
          {{"!", "-t", "4294967297"}, 0},
      },
      options);
}

TEST_F(Terminal, HigherDescriptor) {
  run_options options;
  options.extra_fds = {{7, tty.slave}};
  expect_runs(
      {
          {{"-t", "7"}, 0},
          {{"-t", "07"}, 0},
          {{"-t", " 7"}, 0},
          {{"-t", "7", "-a", "-t", "7"}, 0},
          {{"-t", "8"}, 1},
          {{"-t", "1"}, 1},
          {{"-t", "0"}, 1},
          {{"-t", "4294967303"}, 1},
          {{"-t", "-4294967289"}, 1},
      },
      options);
}

TEST_F(Terminal, StandardError) {
  run_options options;
  options.stderr_fd = tty.slave;
  run_result r = run_cond({"-t", "2"}, options);
  EXPECT_EQ(r.status, 0);
  r = run_cond({"-t", "1"}, options);
  EXPECT_EQ(r.status, 1);
}

// The other end of a pseudo-terminal is a terminal as well.
TEST_F(Terminal, MasterEnd) {
  run_options options;
  options.stdin_fd = tty.master;
  options.extra_fds = {{7, tty.master}};
  expect_runs({{{"-t", "0"}, 0}, {{"-t", "7"}, 0}, {{"-t", "1"}, 1}}, options);
}

TEST(NotATerminal, PipesFilesAndClosedDescriptors) {
  temp_dir dir;
  std::string file = dir / "file";
  write_file(file, "x");
  int file_fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(file_fd, 0);
  int null_fd = open("/dev/null", O_RDWR);
  ASSERT_GE(null_fd, 0);
  pipe_pair pipe_fds;
  ASSERT_GE(pipe_fds.read_end, 0);

  // Standard output and standard error are the capturing pipes here.
  run_options plain;
  // A lone "-t" is a plain non-empty word, true whatever the descriptors are.
  expect_runs({{{"-t"}, 0},
               {{"-t", "0"}, 1},
               {{"-t", "1"}, 1},
               {{"-t", "2"}, 1},
               {{"x", "-a", "-t"}, 1},
               {{"-t", "x"}, 1},
               {{"-t", "9"}, 1},
               {{"-t", "255"}, 1}},
              plain);

  run_options from_pipe;
  from_pipe.stdin_fd = pipe_fds.read_end;
  from_pipe.extra_fds = {{7, pipe_fds.write_end}};
  expect_runs({{{"-t", "0"}, 1}, {{"-t", "7"}, 1}}, from_pipe);

  run_options from_null;
  from_null.stdin_fd = null_fd;
  from_null.stdout_fd = null_fd;
  from_null.extra_fds = {{7, null_fd}};
  expect_runs({{{"-t", "0"}, 1}, {{"-t", "1"}, 1}, {{"-t", "7"}, 1}, {{"-t", "x"}, 1}}, from_null);

  run_options from_file;
  from_file.stdin_fd = file_fd;
  from_file.extra_fds = {{7, file_fd}};
  expect_runs({{{"-t", "0"}, 1}, {{"-t", "7"}, 1}}, from_file);

  // Descriptors closed in the child just before the exec: nothing is open
  // there, terminal or not.
  run_options closed;
  closed.stdin_fd = file_fd;
  closed.in_child = [] {
    close(0);
    close(1);
  };
  expect_runs({{{"-t", "0"}, 1}, {{"-t", "1"}, 1}, {{"-t"}, 0}, {{"x", "-a", "-t"}, 1}}, closed);

  close(file_fd);
  close(null_fd);
}

// Descriptors of other kinds of file: a socket, a directory, a character
// device that is no terminal.
TEST(NotATerminal, SocketsDirectoriesAndDevices) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  run_options options;
  options.stdin_fd = sockets[0];
  options.extra_fds = {{5, sockets[1]}, {6, directory}, {7, zero}};
  expect_runs({{{"-t", "0"}, 1}, {{"-t", "5"}, 1}, {{"-t", "6"}, 1}, {{"-t", "7"}, 1}}, options);
  for (int fd : {sockets[0], sockets[1], directory, zero}) close(fd);
}

}  // namespace
