// Millions of in-process runs in a row, each answered as run_cond_in_process
// answers one, but without a system call of the capture's own per run:
// where each of those costs microseconds, a sweep over every short list
// would otherwise take minutes. For the sweep's lifetime the process's
// stdio streams stdout and stderr write into strings, which each run takes
// and empties; descriptors 1 and 2 point at memory files, so that bytes
// written past stdio are caught too (stray_output) rather than lost
// among the test's own output.
//
// Nothing else may print while a sweep is open, the test's own failure
// messages included: what it prints would be taken for the next run's.
#pragma once

#include <memory>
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
  // err are what it wrote through stdio.
  run_result run(const std::vector<std::string>& args, const run_options& options = {});

  // Everything any run wrote to descriptors 1 and 2 directly, so far.
  std::string stray_output() const;

 private:
  class captured_stream;
  // In this order, so that the streams are given back before the
  // descriptors under them.
  output_capture out_fd_{1}, err_fd_{2};
  std::unique_ptr<captured_stream> out_, err_;
  std::vector<std::string> words_, env_;  // the run's vectors, reused
  std::vector<char*> argv_, envp_;
};
