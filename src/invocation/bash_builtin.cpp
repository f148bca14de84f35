// cond as a loadable built-in of bash, under the names "cond", "[" and
// "test" (the plain form, as "cond"):
//   enable -f /usr/lib/bash/cond cond
//   enable -f /usr/lib/bash/cond '[' test
// A call is one whole run inside the shell's process (run_in_process), with
// the words bash hands over behind the name it was called by, so that the
// answers, the output and the diagnostics are the program's own. Nothing of
// a run outlives it: the heap blocks a run took go back before the call
// returns, and no path leaves the shell: every ending comes back here as a
// status.
//
// The shared object shows bash only what it looks up: the three builtin
// records and the three functions it calls on "enable -d". Everything else is
// hidden (see bash_builtin.exports), so that no name of ours binds to one
// of the shell's or the reverse. Its few calls into the C library bind as
// in any shared object; getenv is the shell's own, which answers from the
// shell's exported variables, that is from the environment the program
// would get.
//
// Inside the shell a run follows a few rules of its own (take_shell_rules):
// output cannot end the shell (a write into a pipe nobody reads, or over
// the file-size limit, fails instead of raising SIGPIPE or SIGXFSZ), a
// signal the shell handles ends a blocked write at once, and "-t" does not count the shell's close-on-exec
// descriptors, which the program would not have.
//
// Compiled with COND_BASH_TRACE, this is the entry of the tracing loadable
// (cond-trace): the same calls under the same names, each handed to
// traced_call, which runs it over the explained layers and writes its
// record.
extern "C" {
#include <loadables.h>
}

#include <fcntl.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/output.h"
#include "base/report.h"
#include "eval/grammar.h"
#include "invocation/in_process.h"
#include "predicates/file_status.h"
#include "predicates/unary.h"
#ifdef COND_BASH_TRACE
#include "invocation/traced_call.h"
#endif

namespace {

// The names a call can come by; entry 0 of the run's vector.
char cond_name[] = "cond";
char bracket_name[] = "[";
char test_name[] = "test";

#ifdef COND_BASH_TRACE
int (*const run_call)(int, char**) = traced_call;
#else
int (*const run_call)(int, char**) = run_in_process;
#endif

// Vectors up to this many entries are built here; a longer one takes a
// heap block for the length of its call only.
constexpr int inline_entries = 64;
char* inline_vector[inline_entries];

// A descriptor that the shell keeps close-on-exec (or that is not open):
// the program the shell starts would not have it.
int closes_on_exec(int descriptor) {
  int flags = fcntl(descriptor, F_GETFD);
  return flags < 0 || (flags & FD_CLOEXEC) != 0;
}

// What a run inside the shell does differently from the program's. Set
// before anything of a call can write, the first call's included.
void take_shell_rules() {
  output_keeps_sigpipe = 1;
  output_stops_on_interrupt = 1;
  is_host_only_descriptor = closes_on_exec;
}

// The layers' heap blocks, which the program never frees: a long-lived
// shell must not keep the largest call's.
void release_run_blocks() {
  release_nesting_slots();
  release_group_list();
}

int count_words(const WORD_LIST* list) {
  int count = 0;
  for (; list != nullptr; list = list->next) ++count;
  return count;
}

// The words behind the name as one vector, name first and a null pointer
// last, as the program receives them. The words themselves are bash's: a
// run reads them and never changes them.
int run_words(char* name, const WORD_LIST* list) {
  take_shell_rules();
  int argc = count_words(list) + 1;
  char** argv = inline_vector;
  if (argc >= inline_entries) {
    argv = static_cast<char**>(malloc(sizeof(char*) * (static_cast<size_t>(argc) + 1)));
    if (argv == nullptr) {  // the run itself could not be started
      iovec message[] = {output_piece(name), output_piece(": "), output_piece(memory_exhausted_line)};
      write_pieces(STDERR_FILENO, message, 3);
      return 1;
    }
  }
  argv[0] = name;
  int i = 1;
  for (; list != nullptr; list = list->next) argv[i++] = list->word->word;
  argv[i] = nullptr;
  // The shell's own output may still sit in its stdio buffer; the help
  // text and the version line go straight to descriptor 1 and must come
  // after it. (bash flushes after each of its commands, so this is rare.)
  if (__fpending(stdout) > 0) fflush(stdout);
  int status = run_call(argc, argv);
  release_run_blocks();
  if (argv != inline_vector) free(argv);
  return status;
}

int cond_builtin(WORD_LIST* list) { return run_words(cond_name, list); }
int bracket_builtin(WORD_LIST* list) { return run_words(bracket_name, list); }
int test_builtin(WORD_LIST* list) { return run_words(test_name, list); }

// The text of "help cond", "help [" and "help test". Each long text is one string, its
// lines after the first indented as bash indents the first: that is the
// form "help", "help -d" and "help -m" all show whole.
char cond_usage[] = "cond EXPRESSION";
char bracket_usage[] = "[ EXPRESSION ]";
char cond_text[] =
    "Evaluate a conditional expression.\n"
    "    \n"
    "    Evaluates EXPRESSION, built from file checks, string and exact integer\n"
    "    comparisons, !, -a, -o and parentheses; `cond --help' lists them all.\n"
    "    The answers are those of the cond program, run inside the shell.\n"
    "    \n"
    "    Exit Status:\n"
    "    Returns 0 if EXPRESSION is true, 1 if it is false, and 1 with one line\n"
    "    on standard error if it is malformed.";
char bracket_text[] =
    "Evaluate a conditional expression.\n"
    "    \n"
    "    The same as the cond built-in, but the last argument must be a literal\n"
    "    `]', which closes the expression and takes no part in it.";
char test_usage[] = "test EXPRESSION";
char test_text[] =
    "Evaluate a conditional expression.\n"
    "    \n"
    "    The same as the cond built-in, under the name test.";
char* const cond_doc[] = {cond_text, nullptr};
char* const bracket_doc[] = {bracket_text, nullptr};
char* const test_doc[] = {test_text, nullptr};

// What an unload function does.
#ifdef COND_BASH_TRACE
void release_at_unload() {
  release_run_blocks();
  note_unloading();
}
#else
void release_at_unload() { release_run_blocks(); }
#endif

}  // namespace

// What "enable -f FILE NAME" looks up: the record NAME_struct; and what
// "enable -d NAME" calls before the file may be unmapped: NAME_builtin_unload.
// The calls leave nothing to free, so the unloading only makes sure of it;
// the tracing loadable's run goes back at its unloading. (No load function,
// NAME_builtin_load: with one, bash warns at each "enable -f" of a name
// already loaded, which a script may do.)
// The bracket's names ("[_struct", "[_builtin_unload") are no C++ names:
// they are given to the bracket's record and function in assembler, where
// they must be quoted. (Written as the assembler names of C++ declarations
// instead, they would reach the assembler unquoted from GCC, also inside
// the names the sanitizers derive from them.)
extern "C" {
[[gnu::visibility("default")]] struct builtin cond_struct = {
    cond_name, cond_builtin, BUILTIN_ENABLED, cond_doc, cond_usage, nullptr,
};
[[gnu::visibility("default")]] void cond_builtin_unload(char* /*name*/) { release_at_unload(); }

[[gnu::used]] struct builtin bracket_struct = {
    bracket_name, bracket_builtin, BUILTIN_ENABLED, bracket_doc, bracket_usage, nullptr,
};
[[gnu::used]] void bracket_builtin_unload(char* /*name*/) { release_at_unload(); }

[[gnu::visibility("default")]] struct builtin test_struct = {
    test_name, test_builtin, BUILTIN_ENABLED, test_doc, test_usage, nullptr,
};
[[gnu::visibility("default")]] void test_builtin_unload(char* /*name*/) { release_at_unload(); }
}
asm(".globl \"[_struct\"\n"
    ".set \"[_struct\", bracket_struct\n"
    ".globl \"[_builtin_unload\"\n"
    ".set \"[_builtin_unload\", bracket_builtin_unload\n");
