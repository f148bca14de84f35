// Millions of in-process runs in a row, each answered as run_cond_in_process
// answers one, but without a system call of the capture's own per run:
// where each of those costs microseconds, a sweep over every short list
// would otherwise take minutes. The code under test writes all its output
// with writev; a test that sweeps is linked with -Wl,--wrap=writev (see
// tests/eval/CMakeLists.txt), so that for the sweep's lifetime its writes
// to descriptors 1 and 2 land in strings, which each run takes and
// empties. Descriptors 1 and 2 point at memory files meanwhile, so that
// bytes written past writev are caught too (stray_output) rather than lost
// among the test's own output.
//
// Nothing else may print while a sweep is open, the test's own failure
// messages included: what it prints would be taken for the next run's.
#pragma once

#include <string>
#include <vector>

#include "output_capture.h"
#include "run.h"

class in_process_sweep {
 public:
  in_process_sweep();
  ~in_process_sweep();
  in_process_sweep(const in_process_sweep&) = delete;
  in_process_sweep& operator=(const in_process_sweep&) = delete;

  // One run, with the argv0, no_argv0 and env of the options. Its out and
  // err are what it wrote with writev.
  run_result run(const std::vector<std::string>& args, const run_options& options = {});

  // Everything any run wrote to descriptors 1 and 2 otherwise, so far.
  std::string stray_output() const;

  // What the runs wrote with writev since the last run was taken.
  std::string out_text, err_text;

 private:
  output_capture out_fd_{1}, err_fd_{2};
  std::vector<std::string> words_, env_;  // the run's vectors, reused
  std::vector<char*> argv_, envp_;
};
