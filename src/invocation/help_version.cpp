// "--help" and "--version": the option scanner decides whether the sole word
// asks for one of them; the help text and the version line are printed here.
#include "invocation/help_version.h"

#include <sys/uio.h>
#include <unistd.h>

#include "base/arguments.h"
#include "base/output.h"
#include "base/report.h"
#include "base/run_end.h"
#include "base/trace.h"
#include "options/scanner.h"

const char* package_string = "Olm quillkit 1.12";

namespace {

const options::long_option_entry help_version_options[] = {
    {"help", options::argument_none, nullptr, 'h'},
    {"version", options::argument_none, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

// The help text and the version line go out in one writev (base/output.h):
// no output buffer to allocate, and every failure seen. "--version" is how
// scripts probe the tool, so its cost is start-up cost. Output that never
// reached its file must not end as a success.
[[noreturn]] void end_after_output(struct iovec* pieces, int count, int status) {
  if (write_pieces(STDOUT_FILENO, pieces, count) != 0) write_error();
  end_run(status);
}

// The first piece shows the name the program was run under twice.
const char usage_before_name[] = "Usage: ";
const char usage_between_names[] =
    " EXPRESSION\n"
    "  or:  [ EXPRESSION ]\n"
    "  or:  ";
const char usage_after_name[] = " OPTION\n";

const char usage_options_intro[] =
    "\n"
    "  --help      display this help and exit\n"
    "  --version   output version information and exit\n"
    "\n"
    "EXPRESSION is true or false and sets exit status.  It is one of:\n";

const char usage_logic_and_comparisons[] =
    "\n"
    "  ( EXPRESSION )               EXPRESSION is true\n"
    "  ! EXPRESSION                 EXPRESSION is false\n"
    "  EXPRESSION1 -a EXPRESSION2   both EXPRESSION1 and EXPRESSION2 are true\n"
    "  EXPRESSION1 -o EXPRESSION2   either EXPRESSION1 or EXPRESSION2 is true\n"
    "\n"
    "  [-n] STRING          the length of STRING is non-zero\n"
    "  -z STRING            the length of STRING is zero\n"
    "  STRING1 = STRING2    the strings are equal\n"
    "  STRING1 != STRING2   the strings are not equal\n"
    "\n"
    "  INTEGER1 -eq INTEGER2   INTEGER1 is equal to INTEGER2\n"
    "  INTEGER1 -ge INTEGER2   INTEGER1 is greater than or equal to INTEGER2\n"
    "  INTEGER1 -gt INTEGER2   INTEGER1 is greater than INTEGER2\n"
    "  INTEGER1 -le INTEGER2   INTEGER1 is less than or equal to INTEGER2\n"
    "  INTEGER1 -lt INTEGER2   INTEGER1 is less than INTEGER2\n"
    "  INTEGER1 -ne INTEGER2   INTEGER1 is not equal to INTEGER2\n";

const char usage_file_checks[] =
    "\n"
    "  FILE1 -ef FILE2   FILE1 and FILE2 have the same device and inode numbers\n"
    "  FILE1 -nt FILE2   FILE1 is newer (modification date) than FILE2\n"
    "  FILE1 -ot FILE2   FILE1 is older than FILE2\n"
    "\n"
    "  -G FILE     FILE exists and is owned by the effective group ID\n"
    "  -L FILE     FILE exists and is a symbolic link\n"
    "  -O FILE     FILE exists and is owned by the effective user ID\n"
    "  -S FILE     FILE exists and is a socket\n"
    "  -b FILE     FILE exists and is block special\n"
    "  -c FILE     FILE exists and is character special\n"
    "  -d FILE     FILE exists and is a directory\n"
    "  -e FILE     FILE exists\n"
    "  -f FILE     FILE exists and is a regular file\n"
    "  -g FILE     FILE exists and is set-group-ID\n"
    "  -k FILE     FILE exists and has its sticky bit set\n"
    "  -p FILE     FILE exists and is a named pipe\n"
    "  -r FILE     FILE exists and is readable\n"
    "  -s FILE     FILE exists and has a size greater than zero\n"
    "  -t          standard output is opened on a terminal\n"
    "  -t FD       file descriptor FD is opened on a terminal\n"
    "  -u FILE     FILE exists and its set-user-ID bit is set\n"
    "  -w FILE     FILE exists and is writable\n"
    "  -x FILE     FILE exists and is executable\n";

const char usage_options_and_notes[] =
    "\n"
    "  --help      display this help and exit\n"
    "  --version   output version information and exit\n"
    "\n"
    "Beware that parentheses need to be escaped by backslashes for shells.\n"
    "INTEGER may also be -l STRING, which evaluates to the length of STRING.\n";

}  // namespace

void print_usage(int status) {
  iovec pieces[] = {output_piece(usage_before_name),
                    output_piece(invocation_name),
                    output_piece(usage_between_names),
                    output_piece(invocation_name),
                    output_piece(usage_after_name),
                    output_piece(usage_options_intro),
                    output_piece(usage_logic_and_comparisons),
                    output_piece(usage_file_checks),
                    output_piece(usage_options_and_notes)};
  end_after_output(pieces, sizeof pieces / sizeof pieces[0], status);
}

void handle_help_version(int count, char** list, const char* command_name, const char* package,
                         void (*usage_function)(int)) {
  // The scan must leave no trace for the evaluation: no message, and the
  // word index as it was.
  int saved_opterr = options::opterr;
  int saved_optind = options::optind;
  options::opterr = 0;
  if (count == 2) {
    // "+" stops at the first operand and declares no short options.
    int result = options::scan_options_long(count, list, "+", help_version_options, nullptr);
    if (result == 'h') {
      trace_help_version(0);
      usage_function(0);
    }
    if (result == 'v') {
      trace_help_version(1);
      iovec pieces[] = {output_piece(command_name), output_piece(" - "), output_piece(package),
                        output_piece("\n")};
      end_after_output(pieces, sizeof pieces / sizeof pieces[0], 0);
    }
  }
  options::opterr = saved_opterr;
  options::optind = saved_optind;
}
