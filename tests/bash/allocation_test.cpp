// A call whose vector cannot be allocated: the built-in says "memory
// exhausted" behind its name, with status 1, and the shell goes on. Also on
// the shell's very first call, with standard error a pipe that nobody
// reads: the line then fails instead of raising SIGPIPE, which would end
// the shell. The shell runs with an allocator shim
// (allocation_probe.cpp) that fails every allocation of exactly the
// vector's size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "bash_host.h"
#include "run.h"

#ifndef COND_ALLOCATION_PROBE
#error "COND_ALLOCATION_PROBE must name the allocator shim"
#endif

namespace {

// 4,321 words and the name: a vector of 4,323 pointers with its null one,
// a size that nothing else in the shell asks for.
constexpr size_t words = 4321;
const std::string failing_size = std::to_string(sizeof(char*) * (words + 2));

run_options with_failing_vector() {
  run_options options;
  options.env = {"LD_PRELOAD=" COND_ALLOCATION_PROBE, "COND_TEST_FAILING_SIZE=" + failing_size};
  return options;
}

// The first call of the session is the one that fails.
const std::string script = R"(enable -f "$0" cond '[' || exit 9
many=(); for ((i = 0; i < )" +
                           std::to_string(words) + R"(; i++)); do many+=(x); done
cond "${many[@]}"; echo "cond $?"
[ "${many[@]:1}" ]; echo "[ $?"  # one word less: "]" takes its place
cond x; echo "after $?")";

TEST(Allocation, VectorThatCannotBeAllocated) {
  run_result r = run_bash_script(script, {}, with_failing_vector());
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "cond 1\n[ 1\nafter 0\n");
  EXPECT_EQ(r.err, "cond: memory exhausted\n[: memory exhausted\n");
}

TEST(Allocation, FirstCallIntoABrokenPipe) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);  // no reader: a write raises SIGPIPE, or fails with EPIPE
  run_options options = with_failing_vector();
  options.stderr_fd = ends[1];
  options.in_child = [] { signal(SIGPIPE, SIG_DFL); };  // as a shell usually starts
  run_result r = run_bash_script(script, {}, options);
  close(ends[1]);
  EXPECT_EQ(r.signal, 0) << "the shell ended by signal " << r.signal;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "cond 1\n[ 1\nafter 0\n");
}

}  // namespace
