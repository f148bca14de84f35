// Runs cond inside the test's own process (run_in_process) with an exact
// argument vector and environment, and collects what it answered, as
// run_cond does for the binary: the same run_result, so that the same
// tables can check both. Descriptors 1 and 2 are pointed at in-memory
// files for the run (output_capture.h); standard input is left as it is.
#pragma once

#include <string>
#include <vector>

#include "run.h"

// Honours argv0, no_argv0 and env of the options; the descriptor, ids and
// in_child settings belong to child processes and are ignored.
run_result run_cond_in_process(const std::vector<std::string>& args, const run_options& options = {});
