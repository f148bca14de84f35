// cond-trace's --help and --version (help.h).
#include "trace/launcher/help.h"

#include <unistd.h>

#include "base/text.h"
#include "trace/launcher/end.h"
#include "trace/shared/say.h"

// Writes either the version line or the whole usage text to standard output, and returns the exit
// status, which main hands straight to end_launch. The text goes out between text_start_on and
// text_finish, and the result of text_finish alone decides between 0 and 1. main calls this before
// it opens a destination or makes a run, so end_launch has nothing to close. With both options
// given, help wins, since main passes only r.help.
int show_help_or_version(int help) {
  const char* own_name = launcher_name();
  text_start_on(STDOUT_FILENO);
  if (!help) {
    put(own_name);
    // COND_PACKAGE_STRING must stay a macro for a string literal, because the compiler joins it to
    // its neighbours here.
    put(" - " COND_PACKAGE_STRING "\n");
  } else {
    // The name is known only at run time, so it is put between the literals: started as
    // /opt/bin/ct, the first line reads "Usage: ct [OPTION...] SCRIPT [ARG...]".
    put("Usage: ");
    put(own_name);
    put(" [OPTION...] SCRIPT [ARG...]\n  or:  ");
    put(own_name);
    put(" [OPTION...] -c COMMANDS [NAME [ARG...]]\n  or:  ");
    put(own_name);
    put(" [OPTION...] [-s] [ARG...]\n  or:  ");
    put(own_name);
    put(" --report FILE [--format=FORMAT] [--fail-under=PERCENT]\n  or:  ");
    put(own_name);
    // These lines repeat what other code decides, so change them together: mode 0600 is set in
    // open_destination, and "records then only with -o" is main's no_records flag.
    put(" OPTION\n"
        "Run a bash script with cond's tracing built-in in place of its tests\n"
        "(cond, [ and test), and write for each test where it stands, the words it\n"
        "got, its answer and the facts that decided it; at the end, one line with\n"
        "the counts of the run.\n"
        "\n"
        "  -o FILE         append the trace to FILE (made with mode 0600 if needed);\n"
        "                  without it, the trace goes to standard error\n"
        "  -c COMMANDS     run COMMANDS, with NAME as $0 and ARGs after it\n"
        "  -s              read the script from standard input, as without SCRIPT\n"
        "  --only=KINDS    write only the records of tests of these kinds, a list\n"
        "                  of false, malformed and surprising\n"
        "  --under=PATH    trace only the tests in files at or under PATH (may be\n"
        "                  given more than once)\n"
        "  --whole-words   show every word whole (longer ones than 200 bytes are\n"
        "                  otherwise shortened to those and their length)\n"
        "  --coverage=FILE\n"
        "                  count how often each test was true, false and malformed,\n"
        "                  at its place, and add the counts to FILE (lcov's format):\n"
        "                  the tests of the files under the current directory, or\n"
        "                  under the --under paths, those that never ran too;\n"
        "                  records then only with -o\n"
        "  --all-scripts   with --coverage: the scripts under those paths that no run\n"
        "                  reached count too, every test of them as never run\n"
        "  --report FILE   print the tests of FILE that went one way only, never ran\n"
        "                  or were malformed, and those that went both ways, and exit\n"
        "  --format=FORMAT with --report: text (the default) or cobertura (XML)\n"
        "  --fail-under=PERCENT\n"
        "                  with --report: exit with status 1 when fewer than PERCENT\n"
        "                  of the tests went both ways\n"
        "  -abefhklmnrtuvxBCEHPT, +abefhkmntuvxBCEHPT, -O NAME, +O NAME\n"
        "                  bash's own options, for the traced bash\n"
        "\n"
        "      --help      display this help and exit\n"
        "      --version   output version information and exit\n"
        "\n"
        "Bash scripts that the script runs are traced too, into the same place.\n");
  }
  // A failed write must not end with status 0, or a caller that saves the help to a file would
  // take a cut text for a whole one.
  if (text_finish() == 0) return 0;
  say("write error");
  return 1;
}
