// The writer and a signal that interrupts a blocked write, in process: a
// real pipe whose reader has stopped reading, and a real signal whose
// handler asks for no restart, so that the write fails with EINTR. The
// program retries: it installs no handler, and a write interrupted all the
// same (under a debugger, say) is no failure of its output. A host that
// handles signals of its own stops instead (output_stops_on_interrupt).
#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/output.h"
#include "descriptor_pairs.h"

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

}  // namespace
