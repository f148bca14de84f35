#include "in_process_sweep.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "invocation/in_process.h"

extern char** environ;

// A stdio stream variable (stdout or stderr) pointed at a string until the
// object goes away. Unbuffered, as stderr is, so that every byte arrives
// when the program writes it.
class in_process_sweep::captured_stream {
 public:
  explicit captured_stream(FILE*& stream) : stream_(stream), saved_(stream) {
    cookie_io_functions_t io{};
    io.write = &captured_stream::append;
    FILE* file = fopencookie(this, "w", io);
    if (file == nullptr || setvbuf(file, nullptr, _IONBF, 0) != 0) std::abort();
    stream_ = file;
  }
  ~captured_stream() {
    FILE* file = stream_;
    stream_ = saved_;
    std::fclose(file);
  }
  captured_stream(const captured_stream&) = delete;
  captured_stream& operator=(const captured_stream&) = delete;

  std::string take() { return std::exchange(text_, {}); }

 private:
  static ssize_t append(void* self, const char* data, size_t size) {
    static_cast<captured_stream*>(self)->text_.append(data, size);
    return static_cast<ssize_t>(size);
  }

  FILE*& stream_;
  FILE* saved_;
  std::string text_;
};

// The descriptors are captured by the members' initialisers (which flush
// stdio first); the streams go on top of them.
in_process_sweep::in_process_sweep() {
  out_ = std::make_unique<captured_stream>(stdout);
  err_ = std::make_unique<captured_stream>(stderr);
}

in_process_sweep::~in_process_sweep() = default;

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
  result.out = out_->take();
  result.err = err_->take();
  return result;
}

std::string in_process_sweep::stray_output() const { return out_fd_.text() + err_fd_.text(); }
