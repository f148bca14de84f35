// The texts that eval and bash -c run, for the coverage of the tracing
// loadable: what a test in such a text needs for the launcher to find it
// where the text is written (trace/coverage/text_places.h) instead of on
// the line that bash numbers it by, which counts from the eval's own line
// (or from 1 for -c, with no file at all).
//
// bash reads such a text as an input stream of its own, pushed over the
// one it was reading: a call stands in the text of the innermost stream
// that is not a command substitution's (whose lines go on from the line
// they stand at). The stream tells the eval's line and the part of the
// text that bash has yet to read; the text of -c is bash's whole. A test
// in a function that the text calls stands under that stream too, with a
// file and line of its own: so each call under such a stream is counted
// with both, its line and file as a file's test and the text's place, the
// call stack's files and lines, and the launcher takes the file's line
// where it shows the test, and else the text's place.
//
// eval itself is left as bash has it: bash tells its own eval apart by the
// function its record names (set -e inside "if eval ..." among others), so
// a record that named another would change what scripts see.
//
// Each fork notes its place in the run's table of fork places
// (trace/shared/fork_places.h), so that a bash that the child becomes by
// exec finds, when it runs -c, the place of the command that started it.
#pragma once

#include <stdint.h>

struct trace_run;
struct site_space;

// Noting the places of forks on for the run, whose sites this bash counts
// into the space (the first time), or off (at the unloading).
void watch_texts(trace_run* run, site_space* space);
void stop_watching_texts();

enum call_place { in_file, in_text, in_text_of_nobody, text_lost };

// Where the call stands, with source BASH_SOURCE's first entry: in a file;
// under the stream of a text (*entry the entry of its place, to count the
// call at its line as a text's site); under a text of no file that counts;
// or under a text whose entry could not be made (no room, no memory).
call_place text_of_call(const char* source, uint64_t* entry);
