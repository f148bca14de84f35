// What the traced bash is started with (child_command.h).
#include "trace/launcher/child_command.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "trace/launcher/end.h"
#include "trace/shared/joined.h"

namespace {

const char startup_marker[] = "# cond-trace's start-up file";

// The variables the traced bash is given, which it takes from no one else.
const char* const given[] = {"BASH_ENV=", "COND_TRACE_RUN=", "COND_TRACE_BASH_ENV="};

// Each name ends in "=", so the prefix match takes "BASH_ENV=x" but not "BASH_ENVIRON=x".
int starts_with_any(const char* entry, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (strncmp(entry, names[i], strlen(names[i])) == 0) return 1;
  return 0;
}

// The result is a heap block that release_environment frees, finding it again by its name.
char* entry(const char* name, const char* value) {
  char* text = joined(name, value, "");
  if (text == nullptr) end_without_memory();
  return text;
}

// Device and inode together identify a file, so a link or another spelling of the path still
// matches.
int same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether BASH_ENV's value names cond-trace itself or a start-up file of
// cond-trace (this installation's or another's, by its first line).
int names_cond_trace(const char* path, const installation& here) {
  struct stat record, self, startup;
  // A path that cannot be examined counts as the user's own, and child_environment then keeps it.
  if (stat(path, &record) != 0) return 0;
  if ((stat("/proc/self/exe", &self) == 0 && same_file(record, self)) ||
      (stat(here.startup, &startup) == 0 && same_file(record, startup)))
    return 1;
  // O_NONBLOCK keeps the open from hanging when BASH_ENV names a FIFO without a writer.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  char start[256];
  ssize_t n = read(fd, start, sizeof start - 1);
  close(fd);
  if (n <= 0) return 0;
  start[n] = '\0';
  char* line_end = strchr(start, '\n');
  // Cutting at the line end limits the search to the first line, so a script that mentions the
  // marker further down does not match.
  if (line_end != nullptr) *line_end = '\0';
  return strstr(start, startup_marker) != nullptr;
}

}  // namespace

char** child_vector(int argc, char** argv, const launch_request& r) {
  // Beside the options and operands there are at most three fixed words ("bash" with "-c" and the
  // commands, or with "-s" and "--") and the closing null, so six spare slots suffice.
  auto** vector =
      static_cast<char**>(malloc(sizeof(char*) * (static_cast<size_t>(r.shell_option_count + argc) + 6)));
  if (vector == nullptr) end_without_memory();
  int n = 0;
  vector[n++] = const_cast<char*>("bash");  // bash's own messages then begin "bash:"
  for (int i = 0; i < r.shell_option_count; ++i) vector[n++] = const_cast<char*>(r.shell_options[i]);
  if (r.commands != nullptr) {  // NAME behind COMMANDS is $0 whatever it looks like
    vector[n++] = const_cast<char*>("-c");
    vector[n++] = const_cast<char*>(r.commands);
  } else {
    if (r.from_stdin) vector[n++] = const_cast<char*>("-s");
    vector[n++] = const_cast<char*>("--");  // a script named "-e.sh" is a script
  }
  for (int i = r.operands; i < argc; ++i) vector[n++] = argv[i];
  vector[n] = nullptr;
  return vector;
}

char** child_environment(const installation& here, const char* run_handle) {
  const char* user = getenv("BASH_ENV");
  const char* kept = getenv("COND_TRACE_BASH_ENV");
  // The order decides: a BASH_ENV of the user's replaces the value kept by an outer run, one of
  // cond-trace's leaves it, and an unset BASH_ENV drops it.
  if (user != nullptr && !names_cond_trace(user, here)) kept = user;
  if (user == nullptr) kept = nullptr;
  size_t count = 0;
  for (char** e = environ; *e != nullptr; ++e) ++count;
  // Room for every inherited entry, up to three new ones and the closing null.
  auto** env = static_cast<char**>(malloc(sizeof(char*) * (count + 4)));
  if (env == nullptr) end_without_memory();
  size_t n = 0;
  const char* const replaced[] = {"BASH_ENV=", "COND_TRACE_RUN=", "COND_TRACE_BASH_ENV=", "COND_TRACE_FD="};
  for (char** e = environ; *e != nullptr; ++e)
    if (!starts_with_any(*e, replaced, sizeof replaced / sizeof *replaced)) env[n++] = *e;
  env[n++] = entry("BASH_ENV=", here.startup);
  env[n++] = entry("COND_TRACE_RUN=", run_handle);
  if (kept != nullptr) env[n++] = entry("COND_TRACE_BASH_ENV=", kept);
  env[n] = nullptr;
  return env;
}

void release_environment(char** env) {
  // Only the entries made by entry() are freed; the rest still belong to environ. The names
  // suffice to tell them apart because child_environment left out the inherited entries of those
  // names.
  for (char** e = env; *e != nullptr; ++e)
    if (starts_with_any(*e, given, sizeof given / sizeof *given)) free(*e);
  free(env);
}
