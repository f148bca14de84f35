// Signals that reach the shell while the built-in's output is blocked in a
// pipe whose reader has stopped reading. One that the shell handles and
// that interrupts the write (a trapped SIGINT, as ^C) ends the output with
// a write error, so that the shell acts on it at once, as it does after its
// own built-ins; one that the shell handles with automatic restart (the end
// of a background job) lets the write go on until the reader takes it. The
// test sends or causes each signal once the write is seen asleep in the
// kernel (/proc), and wakes the reader only after the signal was taken.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "bash_host.h"
#include "descriptor_pairs.h"
#include "expect_run.h"
#include "proc_state.h"
#include "run.h"

namespace {

using std::chrono::milliseconds;

// A thread of the test that acts on the running script: the script first
// writes its shell's process id and another (a job's) to descriptor 4,
// and the thread, given them, does its part while the script goes on.
class script_watcher {
 public:
  explicit script_watcher(std::function<void(pid_t shell, pid_t job)> act) {
    thread_ = std::thread([this, act] {
      std::string line;
      char c;
      while (read(ids_.read_end, &c, 1) == 1 && c != '\n') line += c;
      pid_t shell = 0, job = 0;
      if (sscanf(line.c_str(), "%d %d", &shell, &job) < 1) {
        ADD_FAILURE() << "the script gave no process id: \"" << line << '"';
        return;
      }
      act(shell, job);
    });
  }
  ~script_watcher() { finish(); }
  script_watcher(const script_watcher&) = delete;
  script_watcher& operator=(const script_watcher&) = delete;

  int write_end() const { return ids_.write_end; }
  // Once the script has ended: no id comes any more.
  void finish() {
    if (ids_.write_end >= 0) close(ids_.write_end);
    ids_.write_end = -1;
    if (thread_.joinable()) thread_.join();
  }

 private:
  pipe_pair ids_;
  std::thread thread_;
};

// The shell's write of the built-in's output: descriptor 3 made its
// standard output for the call.
bool writing(pid_t shell) { return blocked_on(shell, 1); }

// The shell's SIGINT, sent once the built-in's write is seen asleep in the
// pipe.
TEST(Signals, TrappedInterruptEndsABlockedWrite) {
  // A write that is retried instead waits for the reader: 10 s, then the
  // version line arrives and the test fails instead of hanging.
  stalled_pipe pipe(milliseconds(10000));
  script_watcher watcher([](pid_t shell, pid_t) {
    EXPECT_TRUE(wait_for_state([shell] { return writing(shell); })) << "the write was never seen asleep";
    kill(shell, SIGINT);
  });
  run_options options;
  options.extra_fds = {{3, pipe.write_end()}, {4, watcher.write_end()}};
  run_result r = run_bash_script(R"(enable -f "$0" cond || exit 9
trap 'echo trapped' INT
echo "$$" >&4; exec 4>&-
cond --version >&3; status=$?
echo "status $status")",
                                 {}, options);
  watcher.finish();
  EXPECT_EQ(pipe.finish(), "") << "the version line was written after all";
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "cond: write error\n");
  // The trap ran, once, and the call failed.
  EXPECT_EQ(r.out, "trapped\nstatus 1\n");
}

// The end of a background job while the built-in's write is asleep: the
// job's read ends when the test gives it a line, the shell takes in the
// job's end, and only then does the pipe's reader wake.
TEST(Signals, RestartedSignalLetsABlockedWriteFinish) {
  stalled_pipe pipe(milliseconds(10000));
  pipe_pair go;
  script_watcher watcher([&pipe, &go](pid_t shell, pid_t job) {
    EXPECT_TRUE(wait_for_state([shell] { return writing(shell); })) << "the write was never seen asleep";
    EXPECT_EQ(write(go.write_end, "\n", 1), 1);
    // Reaped by the shell: not even a zombie is left.
    EXPECT_TRUE(wait_for_state([job] { return kill(job, 0) != 0 && errno == ESRCH; }))
        << "the job's end was not taken in";
    EXPECT_TRUE(writing(shell)) << "the write did not go on";
    pipe.wake();
  });
  run_options options;
  options.extra_fds = {{3, pipe.write_end()}, {4, watcher.write_end()}, {5, go.read_end}};
  run_result r = run_bash_script(R"(enable -f "$0" cond || exit 9
read -r _ <&5 &
echo "$$ $!" >&4; exec 4>&- 5<&-
cond --version >&3; echo "status $?")",
                                 {}, options);
  watcher.finish();
  EXPECT_EQ(pipe.finish(), version_line);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "status 0\n");
}

}  // namespace
