// The quiet reading of cond-trace's start-up file (lib/bash/cond-trace.bash
// beside the loadable), done by the loadable as bash enables "cond" from
// it: bash calls cond's load function (traced_call.h) at each such enable.
//
// Every bash of a run reads that file, so what it costs counts once for
// each: its first line enables the three built-ins inside a group whose
// standard error is /dev/null (where -x writes the group's trace), and its
// second line ends the reading, unless COND_TRACE_FLAGS is set. Here, while
// the file is being read, -v and -x (bash's own flags, which the file's
// lines would show) are turned off, and COND_TRACE_FLAGS names those that
// were on ("v", "x", "vx"), or is empty where neither was but the user has
// a BASH_ENV of their own (COND_TRACE_BASH_ENV): the rest of the file then
// turns them on again and reads the user's file. In the common case, with
// neither and no file of the user's, the variable is left unset, and bash
// reads and parses nothing more of the file.
//
// An "enable -f" of the loadable by hand, from any other file or the
// command line, changes nothing here.
extern "C" {
#include <loadables.h>
// bash's own flags for -v and -x, which its installed headers do not
// declare; $- and "set -o" read them.
extern int echo_input_at_read;
extern int echo_command_at_execute;
}

#include <dlfcn.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include "invocation/traced_call.h"

namespace {

const char flags_name[] = "COND_TRACE_FLAGS";

// Whether the file is the one named: the same name, or (the user's own
// BASH_ENV naming the start-up file again, by a name of its own) the same
// file.
int is_file(const char* file, const char* name, size_t n, const char* suffix) {
  if (strncmp(file, name, n) == 0 && strcmp(file + n, suffix) == 0) return 1;
  char path[PATH_MAX];
  struct stat a, b;
  if (n + strlen(suffix) >= sizeof path) return 0;
  memcpy(path, name, n);
  strcpy(path + n, suffix);
  return stat(file, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether bash is reading the start-up file beside this loadable: the
// loadable's own path (as "enable -f" named it) followed by ".bash" is the
// file being read (BASH_SOURCE's first entry).
int reading_startup_file() {
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&traced_enable), &self) == 0 || self.dli_fname == nullptr) return 0;
  SHELL_VAR* sources = find_variable("BASH_SOURCE");
  const char* file =
      sources != nullptr && array_p(sources) ? array_reference(array_cell(sources), 0) : nullptr;
  return file != nullptr && is_file(file, self.dli_fname, strlen(self.dli_fname), ".bash");
}

}  // namespace

void traced_enable() {
  if (!reading_startup_file()) return;
  char flags[3];
  char* end = flags;
  if (echo_input_at_read != 0) *end++ = 'v';
  if (echo_command_at_execute != 0) *end++ = 'x';
  *end = '\0';
  const char* user_file = get_string_value("COND_TRACE_BASH_ENV");
  if (end == flags && (user_file == nullptr || *user_file == '\0')) {
    unbind_variable(flags_name);  // one from the environment is none of the run's
    return;
  }
  echo_input_at_read = 0;
  echo_command_at_execute = 0;
  bind_variable(flags_name, flags, 0);
}
