// The in-process ending of a run: end_run jumps back to the start of the
// run with the status instead of ending the process. A jump, not an
// exception: the code is built without them, and the frames it leaves have
// nothing to destroy. Nothing is skipped
// that needs undoing: the program holds no resource across a call, and
// its few heap blocks stay reachable for the next run.
#include "invocation/in_process.h"

#include <setjmp.h>

#include "base/run_end.h"
#include "invocation/entry.h"

static jmp_buf run_start;
static volatile int run_status;

void end_run(int status) {
  run_status = status;
  longjmp(run_start, 1);  // NOLINT(cert-err52-cpp): see the file comment
}

int run_in_process(int argc, char** argv) {
  if (setjmp(run_start) == 0) run_cond(argc, argv);  // NOLINT(cert-err52-cpp)
  return run_status;
}
