// cond-trace's --help and --version, on standard output.
#pragma once

// The help text (help) or the version line: the status to end with, 1
// with a message when it could not be written.
int show_help_or_version(int help);
