// The writer and a signal that interrupts a blocked write, in process: a
// real pipe whose reader has stopped reading, and a real signal whose
// handler asks for no restart, so that the write fails with EINTR; and
// writes that the kernel cuts short, down to a single byte. The
// program retries: it installs no handler, and a write interrupted all the
// same (under a debugger, say) is no failure of its output. A host that
// handles signals of its own stops instead (output_stops_on_interrupt).
// writev is wrapped (the link's --wrap): it goes to the kernel unless a
// test has it answer 0, as a device may that takes no more.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/output.h"
#include "descriptor_pairs.h"

namespace {

// How many of the next writev calls answer 0 instead of writing, and how
// many calls were made meanwhile.
int zero_answers = 0;
int writev_calls = 0;

}  // namespace

extern "C" ssize_t __real_writev(int descriptor, const iovec* pieces, int count);

extern "C" ssize_t __wrap_writev(int descriptor, const iovec* pieces, int count) {
  ++writev_calls;
  if (zero_answers == 0) return __real_writev(descriptor, pieces, count);
  --zero_answers;
  return 0;
}

namespace {

using std::chrono::milliseconds;

volatile sig_atomic_t signals_handled = 0;

void count_signal(int) { signals_handled = signals_handled + 1; }

// SIGUSR1 for the thread that makes it, every 20 ms until it goes away;
// the handler is installed without SA_RESTART meanwhile.
class interruptions {
 public:
  interruptions() : target_(pthread_self()) {
    struct sigaction action = {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &saved_);
    signals_handled = 0;
    sender_ = std::thread([this] {
      while (!stop_) {
        pthread_kill(target_, SIGUSR1);
        std::this_thread::sleep_for(milliseconds(20));
      }
    });
  }
  ~interruptions() {
    stop_ = true;
    sender_.join();
    sigaction(SIGUSR1, &saved_, nullptr);
  }
  interruptions(const interruptions&) = delete;
  interruptions& operator=(const interruptions&) = delete;

 private:
  pthread_t target_;
  struct sigaction saved_ = {};
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

TEST(Output, InterruptedWriteIsRetried) {
  stalled_pipe pipe(milliseconds(300));
  int result;
  {
    interruptions signals;
    iovec piece = output_piece("text\n");
    result = write_pieces(pipe.write_end(), &piece, 1);
  }
  EXPECT_EQ(result, 0);
  EXPECT_GE(signals_handled, 1);
  EXPECT_EQ(pipe.finish(), "text\n");
}

TEST(Output, HostThatHandlesSignalsStopsAtTheFirst) {
  // A write that is retried instead goes through after 10 s, and fails
  // the test then.
  stalled_pipe pipe(milliseconds(10000));
  int result, error;
  output_stops_on_interrupt = 1;
  {
    interruptions signals;
    iovec piece = output_piece("text\n");
    result = write_pieces(pipe.write_end(), &piece, 1);
    error = errno;
  }
  output_stops_on_interrupt = 0;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EINTR);
  EXPECT_EQ(pipe.finish(), "");
}

// A pipe of one page holding all but one byte of it, whose reader starts
// after a while. A blocking write of more than a page puts one byte into
// the last page and waits for room; a signal that comes meanwhile ends it
// with that one byte written, a short write of 1.
class nearly_full_pipe {
 public:
  nearly_full_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0 || fcntl(fds[1], F_SETPIPE_SZ, page) != page) abort();
    read_end_ = fds[0];
    write_end_ = fds[1];
    const std::string filling(page - 1, 'f');
    if (write(write_end_, filling.data(), filling.size()) != page - 1) abort();
    reader_ = std::thread([this] {
      std::this_thread::sleep_for(milliseconds(150));
      char buf[4096];
      for (ssize_t n; (n = read(read_end_, buf, sizeof buf)) != 0;)
        if (n > 0) taken_.append(buf, static_cast<size_t>(n));
    });
  }
  ~nearly_full_pipe() {
    finish();
    close(read_end_);
  }
  nearly_full_pipe(const nearly_full_pipe&) = delete;
  nearly_full_pipe& operator=(const nearly_full_pipe&) = delete;

  int write_end() const { return write_end_; }
  // What the writer wrote behind the filling, once the write end is closed.
  std::string finish() {
    if (write_end_ >= 0) close(write_end_);
    write_end_ = -1;
    if (reader_.joinable()) reader_.join();
    return taken_.size() >= page - 1 ? taken_.substr(page - 1) : "(the filling was lost)";
  }

  static constexpr int page = 4096;

 private:
  int read_end_ = -1, write_end_ = -1;
  std::string taken_;
  std::thread reader_;
};

// Each short write resumes where it stopped, inside a piece or at its end,
// and the output arrives whole, byte for byte.
TEST(Output, ShortWritesComplete) {
  const std::vector<std::vector<size_t>> piece_lengths = {
      {4097},              // one byte, then the rest of the piece
      {2000, 3000, 3193},  // the first short write ends inside the first piece
      {1, 4096},           // ... at the end of the first piece
      {1, 0, 4096},        // ... before an empty piece
      {8193},
  };
  for (const auto& lengths : piece_lengths) {
    SCOPED_TRACE(testing::PrintToString(lengths));
    std::vector<std::string> texts;
    std::string whole;
    for (size_t length : lengths) {
      std::string text;
      for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + (whole.size() + i) % 26);
      whole += text;
      texts.push_back(text);
    }
    std::vector<iovec> pieces;
    for (const auto& text : texts) pieces.push_back(output_piece(text.data(), text.size()));
    nearly_full_pipe pipe;
    int result;
    {
      interruptions signals;
      result = write_pieces(pipe.write_end(), pieces.data(), static_cast<int>(pieces.size()));
    }
    EXPECT_EQ(result, 0);
    std::string got = pipe.finish();
    EXPECT_EQ(got.size(), whole.size());
    EXPECT_TRUE(got == whole) << "the output differs from what was written";
  }
}

// A write that answers 0 made no progress and will make none: the writer
// fails at once rather than asking again for ever. (A second answer of 0
// is given too, so that a writer that asks again still ends, and fails
// here by the count of its calls.)
TEST(Output, WriteOfNothingFails) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  for (bool keeps_sigpipe : {false, true}) {
    SCOPED_TRACE(keeps_sigpipe ? "in a host that keeps SIGPIPE" : "in the program");
    output_keeps_sigpipe = keeps_sigpipe;
    iovec pieces[] = {output_piece("some "), output_piece("text\n")};
    writev_calls = 0;
    zero_answers = 2;
    int result = write_pieces(ends[1], pieces, 2);
    int calls = writev_calls;
    zero_answers = 0;
    output_keeps_sigpipe = 0;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(calls, 1);
  }
  // The seam passes the rest through: the next write arrives whole.
  iovec piece = output_piece("after\n");
  EXPECT_EQ(write_pieces(ends[1], &piece, 1), 0);
  close(ends[1]);
  char buf[16] = {};
  EXPECT_EQ(read(ends[0], buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "after\n");
  close(ends[0]);
}

}  // namespace
