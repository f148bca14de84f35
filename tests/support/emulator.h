// What the tests cannot have where the programs under test run under
// qemu-user, as a cross build's do for a target this machine cannot run:
// qemu takes setrlimit for the stack and data limits without applying
// them (they would limit the emulator's own memory), and it starts a
// program in time that grows with the square of the environment's size,
// about 300 times the native time for 120,000 variables. The tests that
// need either skip there, with the reason. The test programs may run
// under the emulator too (a cross build's own tests), or natively against
// the target's binaries (scripts/cross-test.sh --tests-from, which names
// the emulator in COND_TEST_EMULATOR).
#pragma once

#include <string>

// The emulator the build runs its test programs under, as the build names
// it (qemu-aarch64-static), or else the one COND_TEST_EMULATOR names for
// the binaries under test; empty when everything runs natively.
std::string test_emulator();

// Why a limit on `resource` that a child sets does not hold, or "" when it
// does: asked of the system in a child, which lowers the limit and reads
// it back.
std::string limit_not_applied(int resource);
