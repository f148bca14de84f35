// cond-trace's end (end.h).
#include "trace/launcher/end.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/text.h"
#include "trace/launcher/records.h"
#include "trace/shared/say.h"
#include "trace/shared/shell_words.h"

launch_parts launch = {};

namespace {

const char* own_name = "cond-trace";

// The same death as the script's, without a core file of cond-trace's
// over the script's.
void die_by(int signal) {
  struct rlimit core;
  if (getrlimit(RLIMIT_CORE, &core) == 0) {
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
  }
  struct sigaction by_default = {};
  by_default.sa_handler = SIG_DFL;
  sigaction(signal, &by_default, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  kill(getpid(), signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Each part is taken out of `launch` before it is closed, so that an end
// reached while closing it cannot close it twice.
void close_coverage() {
  coverage_setup* setup = launch.setup;
  launch.setup = nullptr;
  if (setup == nullptr) return;
  // A FILE that cannot take the sites is said so; the status stays the
  // script's.
  if (launch.script_ran)
    finish_coverage(launch.coverage_file, launch.run, launch.run_fd, setup);
  else
    abandon_coverage(setup);
}

void put_closing() {
  const destination* d = launch.d;
  if (!launch.script_ran || d == nullptr) return;
  launch.script_ran = 0;
  text_start_on(d->fd);
  put_closing_line(launch.run, coverage_closing());
  text_finish();
}

}  // namespace

void name_launcher(const char* argv0) {
  own_name = "cond-trace";
  if (argv0 != nullptr && argv0[0] != '\0') {
    const char* slash = strrchr(argv0, '/');
    own_name = slash != nullptr ? slash + 1 : argv0;
  }
  say_name = own_name;
}

const char* launcher_name() { return own_name; }

void end_launch(int status, int signal) {
  if (launch.records) {
    launch.records = 0;
    finish_records();
  }
  close_coverage();
  put_closing();
  if (launch.d != nullptr) {
    const destination* d = launch.d;
    launch.d = nullptr;
    restore_standard_flags(*d);
  }
  if (signal != 0) die_by(signal);  // and should it not kill, the status
  exit(status);
}

void end_with_usage_error(const char* message, const char* argument) {
  text_start_on(STDERR_FILENO);
  put(own_name);
  put(": ");
  const char* conversion = strstr(message, "%s");
  if (conversion == nullptr) {
    put(message);
  } else {
    put_bytes(message, static_cast<size_t>(conversion - message));
    put(argument);
    put(conversion + 2);
  }
  put("\nTry '");
  put(own_name);
  put(" --help' for more information.\n");
  text_finish();
  end_launch(2);
}

void end_with_failure(int status, const char* what, const char* name, int error) {
  text_start_on(STDERR_FILENO);
  put(own_name);
  put(": ");
  put(what);
  put(" ");
  put_shell_word(name);
  put(": ");
  put(strerror(error));
  put_char('\n');
  text_finish();
  end_launch(status);
}

void end_without_memory() {
  say_no_memory();
  end_launch(1);
}
