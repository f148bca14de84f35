// The launcher's finding of the sites that never ran (finder_run.h).
// The finder's bash gets the requests on standard input and writes its
// records on standard output, both memory files, so that neither side
// waits for the other; its standard error, a memory file too, holds what
// bash said when it could not run the finder. It runs with this process's
// environment, but for what would make bash read or run anything of the
// user's (BASH_ENV, ENV, exported functions) or change its parse (POSIX
// mode, SHELLOPTS, BASHOPTS), with every signal as by default, and with
// the file-size limit raised as far as it goes.
#include "trace/launcher/finder_run.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/decimal.h"
#include "base/output.h"
#include "trace/coverage/found_sites.h"
#include "trace/shared/file_bytes.h"
#include "trace/shared/say.h"

namespace {

// The environment's entries that the finder's bash leaves out.
int left_out(const char* entry) {
  static const char* const names[] = {
      "BASH_ENV=", "ENV=", "SHELLOPTS=", "BASHOPTS=", "POSIXLY_CORRECT=", "BASH_FUNC_", "COND_TRACE_"};
  for (const char* name : names)
    if (strncmp(entry, name, strlen(name)) == 0) return 1;
  return 0;
}

char** finder_environment() {
  size_t n = 0;
  for (char** e = environ; *e != nullptr; ++e) ++n;
  auto** env = static_cast<char**>(malloc((n + 1) * sizeof(char*)));
  if (env == nullptr) return nullptr;
  size_t k = 0;
  for (char** e = environ; *e != nullptr; ++e)
    if (!left_out(*e)) env[k++] = *e;
  env[k] = nullptr;
  return env;
}

// The finder's bash run to its end on the three memory files: its wait
// status, or -1 when it could not be started.
int run_finder(const char* loadable, int names, int records, int errors) {
  char** env = finder_environment();
  if (env == nullptr) return -1;
  static const char script[] = "enable -f \"$0\" cond_trace_sites && cond_trace_sites";
  char* const argv[] = {const_cast<char*>("bash"), const_cast<char*>("-c"), const_cast<char*>(script),
                        const_cast<char*>(loadable), nullptr};
  // SIGCHLD may come ignored, which would leave no child to wait for.
  struct sigaction by_default = {}, original;
  by_default.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &by_default, &original);
  pid_t child = fork();
  if (child == 0) {
    static const int reset[] = {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGHUP, SIGTERM};
    for (int signal : reset) sigaction(signal, &by_default, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The records stay in memory: cond-trace's file-size limit is for
    // files, not for them.
    rlimit size;
    if (getrlimit(RLIMIT_FSIZE, &size) == 0) {
      size.rlim_cur = size.rlim_max;
      setrlimit(RLIMIT_FSIZE, &size);
    }
    if (dup2(names, STDIN_FILENO) >= 0 && dup2(records, STDOUT_FILENO) >= 0 &&
        dup2(errors, STDERR_FILENO) >= 0)
      execve(COND_TRACE_BASH, argv, env);
    _exit(127);
  }
  int status = -1;
  if (child > 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGCHLD, &original, nullptr);
  free(env);
  return child > 0 ? status : -1;
}

// The files whose records stopped: counted, and said once at the end.
struct voids {
  size_t unfinished;
  const char* first;
};

void say_void(void* context, const finder_request& request, const char* why) {
  auto* v = static_cast<voids*>(context);
  if (request.kind == ask_text) return;
  if (why != nullptr) {
    say(request.file, " ", why, "; only the tests that ran are counted in it");
  } else if (v->unfinished++ == 0) {
    v->first = request.file;
  }
}

// What bash said on standard error when it ended without its records:
// its first line, or how it ended.
void say_finder_failed(int errors, int status, const voids& v) {
  char said[256];
  ssize_t n = pread(errors, said, sizeof said - 1, 0);
  said[n > 0 ? n : 0] = '\0';
  char* end = strchr(said, '\n');
  if (end != nullptr) *end = '\0';
  const char* how = said;
  if (*said == '\0')
    how = status < 0            ? strerror(errno)
          : WIFSIGNALED(status) ? "killed by signal "
                                : "bash ended with status ";
  char files[decimal_room];
  const char* named = v.unfinished == 1 ? v.first : decimal_text(v.unfinished, files);
  const char* plural = plural_word(v.unfinished, "", " files");
  if (*said != '\0' || status < 0) {
    say("cannot find the sites that never ran in ", named, plural, ": ", how);
    return;
  }
  char room[decimal_room];
  say("cannot find the sites that never ran in ", named, plural, ": ", how,
      decimal_text(static_cast<unsigned>(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)),
                   room));
}

}  // namespace

int add_never_run_sites(coverage* c, const char* loadable, const finder_request* requests, size_t count,
                        quoted_words* words, text_sites* texts) {
  if (count == 0) return 0;
  size_t input_size = 0;
  char* input = finder_input(requests, count, &input_size);
  if (input == nullptr) return -1;
  const int names = memfd_create("cond-trace-requests", MFD_CLOEXEC);
  const int records = memfd_create("cond-trace-sites", MFD_CLOEXEC);
  const int errors = memfd_create("cond-trace-errors", MFD_CLOEXEC);
  iovec piece = output_piece(input, input_size);
  int written = names >= 0 && records >= 0 && errors >= 0 && write_pieces(names, &piece, 1) == 0;
  free(input);
  int status = -1;
  if (written && lseek(names, 0, SEEK_SET) == 0) status = run_finder(loadable, names, records, errors);
  char* bytes = nullptr;
  size_t n = 0;
  if (records < 0 || lseek(records, 0, SEEK_SET) != 0 || read_descriptor_bytes(records, &bytes, &n) != 0)
    n = 0;
  voids v = {0, nullptr};
  int result =
      add_found_sites(c, bytes != nullptr ? bytes : "", n, requests, count, say_void, &v, words, texts);
  if (v.unfinished > 0) say_finder_failed(errors, status, v);
  free(bytes);
  const int opened[] = {names, records, errors};
  for (int fd : opened)
    if (fd >= 0) close(fd);
  return result;
}
