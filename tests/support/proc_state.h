// Waiting on a state that only /proc shows (a process asleep in a given
// program, a thread blocked in a system call): the state is read again a
// millisecond apart until it holds, and a state that has not come within
// the limit is a failure of the caller's, never a reason to carry on as
// though it had come.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

// True once `reached` answers true, false when the limit passed first.
bool wait_for_state(const std::function<bool()>& reached,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));

// The calling thread's id, as /proc/self/task names it.
pid_t own_thread_id();

// Whether the process, or a thread of this one, sleeps in a system call
// whose first argument is the descriptor (its syscall and stat files). Only
// the argument is compared: under an emulator the call's number is the
// host's.
bool blocked_on(pid_t id, int descriptor);
