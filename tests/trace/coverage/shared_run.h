// A run's shared block for the tests of the coverage's parts and of the
// run: made in this process as the launcher makes it, attached again as a
// traced bash attaches it, with this process's counting of sites into it,
// and its sites gathered as the launcher gathers them at the end. Forked
// children share it, as a traced bash's subshells do.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "trace/coverage/coverage.h"
#include "trace/shared/shared_sites.h"
#include "trace/shared/trace_run.h"

class shared_run {
 public:
  // paths: the rules of the files that count ("+PATH\n", "-PATH\n"); an
  // arena_size of 0 takes the launcher's.
  explicit shared_run(const std::string& paths, uint64_t arena_size = 0);
  ~shared_run();
  shared_run(const shared_run&) = delete;
  shared_run& operator=(const shared_run&) = delete;

  trace_run* made() const { return made_; }
  int descriptor() const { return fd_; }
  std::string handle() const;
  site_space* space() { return &space_; }

  // This process counts into the run, as a bash that started in the
  // directory (start_site_counting).
  void start_counting(const std::string& start_directory);

  // The run's sites added to c, as the launcher adds them: 0 or -1.
  int add_sites(coverage* c) const;
  // The same as a tracefile.
  std::string tracefile() const;

 private:
  std::string paths_;
  pid_t maker_;
  trace_run* made_ = nullptr;
  int fd_ = -1;
  trace_run* attached_ = nullptr;
  site_space space_ = {};
};
