#include "in_process_run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "invocation/in_process.h"

extern char** environ;

namespace {

// A descriptor that replaces `target` until the object goes away, and
// what was written to it.
class captured_descriptor {
 public:
  explicit captured_descriptor(int target) : target_(target) {
    file_ = memfd_create("cond-capture", MFD_CLOEXEC);
    saved_ = dup(target);
    if (file_ < 0 || saved_ < 0 || dup2(file_, target) < 0) std::abort();
  }
  ~captured_descriptor() {
    dup2(saved_, target_);
    close(saved_);
    close(file_);
  }
  captured_descriptor(const captured_descriptor&) = delete;
  captured_descriptor& operator=(const captured_descriptor&) = delete;

  std::string text() const {
    std::string out;
    char buf[65536];
    for (off_t at = 0;;) {
      ssize_t n = pread(file_, buf, sizeof buf, at);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
      at += n;
    }
  }

 private:
  int target_;
  int file_;
  int saved_;
};

}  // namespace

run_result run_cond_in_process(const std::vector<std::string>& args, const run_options& options) {
  std::vector<std::string> words;
  if (!options.no_argv0) words.push_back(options.argv0);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = options.env;
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  run_result result;
  {
    captured_descriptor out(1), err(2);
    char** saved_environment = environ;
    environ = envp.data();
    result.status = run_in_process(static_cast<int>(words.size()), argv.data());
    environ = saved_environment;
    std::fflush(stdout);
    std::fflush(stderr);
    result.out = out.text();
    result.err = err.text();
  }
  return result;
}
