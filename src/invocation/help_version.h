// "--help" and "--version" as the sole expression word.
#pragma once

extern const char* package_string;

[[noreturn]] void print_usage(int status);

// Prints the help text or the version line and ends the process when the
// vector holds exactly one word and that word asks for one; else returns.
void handle_help_version(int count, char** list, const char* command_name, const char* package,
                         void (*usage_function)(int));
