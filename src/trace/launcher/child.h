// The traced bash as cond-trace's child.
//
// cond-trace stays the script's parent so that it can write the closing
// line once every record is in, and ends as the script ended (end.h): with its
// exit status, or by the signal that killed it. While the script runs it
// takes no signal for itself: the terminal's own (^C, ^\, a hang-up) reach
// the script directly, as it is in the same process group, and a signal
// sent to cond-trace alone is passed on to the script. When the script
// stops, cond-trace stops too, so that the shell that started it sees the
// job stop; when cond-trace is continued, so is the script.
#pragma once

// Runs bash from `program` with the vector and environment; the child
// starts with the signal mask and the SIGCHLD disposition cond-trace was
// started with. Returns the child's wait status, or -1 when it could not be
// started (errno set).
int run_child(const char* program, char* const* argv, char* const* envp);
