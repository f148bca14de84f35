// The record of one traced call: a header line with the place, the words
// as the shell would write them and the answer, then, indented, the facts
// that decided it in the explanation's own wording (the lines of the
// deciding primaries, "Decided by:" when the list has more than one
// primary, and for a malformed list the diagnostic and where it was
// found). Drawn from the run's record (events.h) after the run ended.
#pragma once

// Where the call stands in the script: the file as the shell names it, the
// line, and the function, or null outside one.
struct trace_place {
  const char* file;
  const char* line;
  const char* function;
};

// Writes the record of the run just made over words (entry 0 the name it
// was called by) to the descriptor. 0, or -1 when a write failed or there
// was no memory for it.
int write_trace_record(int descriptor, const trace_place& place, char* const* words, int count, int status);
