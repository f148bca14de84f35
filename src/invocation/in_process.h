// Runs cond inside the caller's process and returns the exit status the
// program would have ended with. For hosts that must survive every run:
// the fuzz targets, the shell built-in and the in-process tests. Output
// goes to the process's descriptors 1 and 2, as the program's would.
// Not reentrant: one run at a time.
#pragma once

int run_in_process(int argc, char** argv);
