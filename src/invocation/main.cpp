// The program: a run over the process's own vector, ended by ending the
// process.
#include <stdlib.h>

#include "base/run_end.h"
#include "invocation/entry.h"

void end_run(int status) { exit(status); }

int main(int argc, char** argv) { run_cond(argc, argv); }
