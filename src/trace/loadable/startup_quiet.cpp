// The quiet reading of cond-trace's start-up file (lib/bash/cond-trace.bash
// beside the loadable), done by the loadable as it is loaded from there.
//
// Every bash of a run reads that file, so what it costs counts once for
// each. Its first line enables the three built-ins inside a group whose
// standard error is /dev/null (where -x writes the group's trace), and
// ends the reading there unless COND_TRACE_FLAGS is set. Here, as the
// loadable is loaded while bash reads that file, -v and -x (bash's own
// flags, which the file's lines would show) are turned off, and
// COND_TRACE_FLAGS names those that were on ("v", "x", "vx"), or is empty
// where neither was but the user has a BASH_ENV of their own
// (COND_TRACE_BASH_ENV): the rest of the file then turns them on again and
// reads the user's file. In the common case, with neither and no file of
// the user's, the variable is left unset, and bash reads and parses
// nothing more of the file.
//
// The loadable loaded by hand, from any other file or the command line,
// changes nothing here; so does the start-up file read again by the user's
// own file, whose "enable -f" finds the loadable loaded already: -v and -x
// are then as the user's file has them, and the group shows nothing of
// the line that ends that reading.
extern "C" {
#include <loadables.h>
// bash's own flags for -v and -x, which its installed headers do not
// declare; $- and "set -o" read them.
extern int echo_input_at_read;
extern int echo_command_at_execute;
}

#include <dlfcn.h>
#include <string.h>

namespace {

const char flags_name[] = "COND_TRACE_FLAGS";

// Whether bash is reading the start-up file beside this loadable: the
// loadable's own path, as "enable -f" named it, followed by ".bash" is the
// file being read (BASH_SOURCE's first entry).
int reading_startup_file(const void* self_address) {
  Dl_info self;
  if (dladdr(self_address, &self) == 0 || self.dli_fname == nullptr) return 0;
  SHELL_VAR* sources = find_variable("BASH_SOURCE");
  const char* file =
      sources != nullptr && array_p(sources) ? array_reference(array_cell(sources), 0) : nullptr;
  const size_t n = strlen(self.dli_fname);
  return file != nullptr && strncmp(file, self.dli_fname, n) == 0 && strcmp(file + n, ".bash") == 0;
}

[[gnu::constructor]] void quiet_startup_file() {
  if (!reading_startup_file(reinterpret_cast<const void*>(&quiet_startup_file))) return;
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

}  // namespace
