// The writer and a signal that interrupts a blocked write, in process: a
// real pipe whose reader has stopped reading, and a real signal whose
// handler asks for no restart, sent once the write is seen asleep in the
// kernel, so that the write fails with EINTR. The program retries: it
// installs no handler, and a write interrupted all the same (under a
// debugger, say) is no failure of its output. A host that handles signals
// of its own stops instead (output_stops_on_interrupt).
// writev is wrapped (the link's --wrap): it goes to the kernel unless a
// test has it answer 0, as a device may that takes no more, or take fewer
// bytes than it was given, as the kernel may (a pipe with less room than
// the write, a signal once part of it is written).
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "base/output.h"
#include "descriptor_pairs.h"
#include "proc_state.h"

namespace {

// How many of the next writev calls answer 0 instead of writing; the most
// that each of the next calls writes (a short write when the pieces hold
// more); and how many calls were made meanwhile.
int zero_answers = 0;
std::deque<size_t> short_answers;
int writev_calls = 0;

}  // namespace

extern "C" ssize_t __real_writev(int descriptor, const iovec* pieces, int count);

extern "C" ssize_t __wrap_writev(int descriptor, const iovec* pieces, int count) {
  ++writev_calls;
  if (zero_answers > 0) {
    --zero_answers;
    return 0;
  }
  if (short_answers.empty()) return __real_writev(descriptor, pieces, count);
  size_t room = short_answers.front();
  short_answers.pop_front();
  std::vector<iovec> taken;
  for (int i = 0; i < count && room > 0; ++i) {
    size_t length = std::min(room, pieces[i].iov_len);
    taken.push_back({pieces[i].iov_base, length});
    room -= length;
  }
  return __real_writev(descriptor, taken.data(), static_cast<int>(taken.size()));
}

namespace {

using std::chrono::milliseconds;

volatile sig_atomic_t signals_handled = 0;
sem_t handled;

void count_signal(int) {
  signals_handled = signals_handled + 1;
  sem_post(&handled);
}

// One SIGUSR1 for the thread that makes it, once that thread sleeps in a
// write to the descriptor; with `then_wake`, once the signal was handled
// and the write is asleep again (retried), the pipe's reader is woken. The
// handler is installed without SA_RESTART meanwhile.
class interruption {
 public:
  interruption(int descriptor, stalled_pipe* then_wake) : target_(pthread_self()), thread_(own_thread_id()) {
    struct sigaction action = {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &saved_);
    signals_handled = 0;
    sem_init(&handled, 0, 0);
    sender_ = std::thread([this, descriptor, then_wake] {
      auto asleep = [this, descriptor] { return blocked_on(thread_, descriptor); };
      bool sent = wait_for_state(asleep) && pthread_kill(target_, SIGUSR1) == 0;
      EXPECT_TRUE(sent) << "the write was never seen asleep";
      if (!then_wake) return;
      if (sent) {
        timespec limit;
        clock_gettime(CLOCK_REALTIME, &limit);
        limit.tv_sec += 20;
        int waited;
        while ((waited = sem_timedwait(&handled, &limit)) != 0 && errno == EINTR) {
        }
        EXPECT_EQ(waited, 0) << "the signal was not handled";
        EXPECT_TRUE(waited == 0 && wait_for_state(asleep)) << "the write was not made again";
      }
      then_wake->wake();
    });
  }
  ~interruption() {
    sender_.join();
    sigaction(SIGUSR1, &saved_, nullptr);
    sem_destroy(&handled);
  }
  interruption(const interruption&) = delete;
  interruption& operator=(const interruption&) = delete;

 private:
  pthread_t target_;
  pid_t thread_;
  struct sigaction saved_ = {};
  std::thread sender_;
};

TEST(Output, InterruptedWriteIsRetried) {
  // The reader wakes after 10 s at the latest: a write that is never made
  // again fails the test then instead of hanging it.
  stalled_pipe pipe(milliseconds(10000));
  int result;
  writev_calls = 0;
  {
    interruption signal(pipe.write_end(), &pipe);
    iovec piece = output_piece("text\n");
    result = write_pieces(pipe.write_end(), &piece, 1);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(signals_handled, 1);
  EXPECT_EQ(writev_calls, 2);
  EXPECT_EQ(pipe.finish(), "text\n");
}

TEST(Output, HostThatHandlesSignalsStopsAtTheFirst) {
  // A write that is retried instead goes through after 10 s, and fails
  // the test then.
  stalled_pipe pipe(milliseconds(10000));
  int result, error;
  output_stops_on_interrupt = 1;
  {
    interruption signal(pipe.write_end(), nullptr);
    iovec piece = output_piece("text\n");
    result = write_pieces(pipe.write_end(), &piece, 1);
    error = errno;
  }
  output_stops_on_interrupt = 0;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EINTR);
  EXPECT_EQ(signals_handled, 1);
  EXPECT_EQ(pipe.finish(), "");
}

// Each short write resumes where it stopped, inside a piece or at its end,
// and the output arrives whole, byte for byte. The kernel's answers are
// given by the seam: the first call takes a single byte, as a pipe with
// one byte of room does, and those after it a page, as it does once its
// reader takes a page at a time.
TEST(Output, ShortWritesComplete) {
  struct short_case {
    std::vector<size_t> piece_lengths;
    std::vector<size_t> answers;  // what each call takes, then all
  };
  const std::vector<short_case> cases = {
      {{4097}, {1}},                       // one byte, then the rest of the piece
      {{2000, 3000, 3193}, {1, 4096}},     // the first short write ends inside the first piece
      {{1, 4096}, {1}},                    // ... at the end of the first piece
      {{1, 0, 4096}, {1}},                 // ... before an empty piece
      {{8193}, {1, 4096}},                 // short writes inside one piece
      {{2000, 3000, 3193}, {2000, 3001}},  // at the end of a piece, then one byte into the third
  };
  for (const auto& [lengths, answers] : cases) {
    SCOPED_TRACE(testing::PrintToString(lengths) + " taken as " + testing::PrintToString(answers));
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
    pipe_pair pipe;  // room for all of it: the writes need no reader
    ASSERT_GE(pipe.read_end, 0);
    short_answers.assign(answers.begin(), answers.end());
    writev_calls = 0;
    int result = write_pieces(pipe.write_end, pieces.data(), static_cast<int>(pieces.size()));
    const int calls = writev_calls;
    const bool all_answers_used = short_answers.empty();
    short_answers.clear();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(all_answers_used);
    EXPECT_EQ(calls, static_cast<int>(answers.size()) + 1);
    close(pipe.write_end);
    pipe.write_end = -1;
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(pipe.read_end, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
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
