// Signals that reach the shell while the built-in's output is blocked in a
// pipe whose reader has stopped reading. One that the shell handles and
// that interrupts the write (a trapped SIGINT, as ^C) ends the output with
// a write error, so that the shell acts on it at once, as it does after its
// own built-ins; one that the shell handles with automatic restart (the end
// of a background job) lets the write go on until the reader takes it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "bash_host.h"
#include "descriptor_pairs.h"
#include "expect_run.h"
#include "run.h"

namespace {

using std::chrono::milliseconds;

run_options with_pipe_at_3(const stalled_pipe& pipe) {
  run_options options;
  options.extra_fds = {{3, pipe.write_end()}};
  return options;
}

// The shell's SIGINT, sent again and again from a background job until
// the call has returned: one of them reaches the write, however late the
// call starts.
TEST(Signals, TrappedInterruptEndsABlockedWrite) {
  // A write that is retried instead waits for the reader: 10 s, then the
  // version line arrives and the test fails instead of hanging.
  stalled_pipe pipe(milliseconds(10000));
  run_result r = run_bash_script(R"(enable -f "$0" cond || exit 9
trap 'echo trapped' INT
(while kill -INT $$; do sleep 0.1; done) 2>/dev/null &
sender=$!
cond --version >&3; status=$?
kill "$sender"
echo "status $status")",
                                 {}, with_pipe_at_3(pipe));
  EXPECT_EQ(pipe.finish(), "") << "the version line was written after all";
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "cond: write error\n");
  // The trap ran (how often depends on the timing), and the call failed.
  std::string rest = r.out;
  int traps = 0;
  for (size_t at; (at = rest.find("trapped\n")) != std::string::npos; ++traps) rest.erase(at, 8);
  EXPECT_GE(traps, 1) << r.out;
  EXPECT_EQ(rest, "status 1\n") << r.out;
}

TEST(Signals, RestartedSignalLetsABlockedWriteFinish) {
  stalled_pipe pipe(milliseconds(1500));
  run_result r = run_bash_script(R"(enable -f "$0" cond || exit 9
sleep 0.3 &
cond --version >&3; echo "status $?")",
                                 {}, with_pipe_at_3(pipe));
  EXPECT_EQ(pipe.finish(), version_line);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "status 0\n");
}

}  // namespace
