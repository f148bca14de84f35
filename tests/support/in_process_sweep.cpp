#include "in_process_sweep.h"

#include <sys/uio.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "invocation/in_process.h"

extern char** environ;

namespace {

in_process_sweep* open_sweep = nullptr;  // the one sweep whose strings take the writes

}  // namespace

// The names ld --wrap gives the wrapper and the C library's writev.
extern "C" ssize_t __real_writev(int descriptor, const iovec* pieces, int count);

extern "C" ssize_t __wrap_writev(int descriptor, const iovec* pieces, int count) {
  if (open_sweep == nullptr || (descriptor != 1 && descriptor != 2))
    return __real_writev(descriptor, pieces, count);
  std::string& sink = descriptor == 1 ? open_sweep->out_text : open_sweep->err_text;
  ssize_t written = 0;
  for (int i = 0; i < count; ++i) {
    sink.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
    written += static_cast<ssize_t>(pieces[i].iov_len);
  }
  return written;
}

in_process_sweep::in_process_sweep() {
  if (open_sweep != nullptr) std::abort();  // one at a time
  open_sweep = this;
}

in_process_sweep::~in_process_sweep() { open_sweep = nullptr; }

run_result in_process_sweep::run(const std::vector<std::string>& args, const run_options& options) {
  // The vectors are rebuilt in place: a run must not cost an allocation.
  words_.resize(args.size() + (options.no_argv0 ? 0 : 1));
  auto word = words_.begin();
  if (!options.no_argv0) *word++ = options.argv0;
  std::copy(args.begin(), args.end(), word);
  argv_.clear();
  for (auto& w : words_) argv_.push_back(w.data());
  argv_.push_back(nullptr);
  env_ = options.env;
  envp_.clear();
  for (auto& e : env_) envp_.push_back(e.data());
  envp_.push_back(nullptr);

  run_result result;
  char** saved_environment = environ;
  environ = envp_.data();
  result.status = run_in_process(static_cast<int>(words_.size()), argv_.data());
  environ = saved_environment;
  result.out = std::exchange(out_text, {});
  result.err = std::exchange(err_text, {});
  return result;
}

std::string in_process_sweep::stray_output() const { return out_fd_.text() + err_fd_.text(); }
