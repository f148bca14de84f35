// The record of one traced call: a header line with the place, the words
// as the shell would write them and the answer, then, indented, the facts
// that decided it in the explanation's own wording (the lines of the
// deciding primaries and of every primary that took a word otherwise than
// it looks, the link each file check followed, what each deciding "!" made
// of its operand, "Decided by:" when the list has more than one primary,
// and for a malformed list the diagnostic and where it was found). Drawn
// from the run's record (events.h) after the run ended.
#pragma once

#include <stddef.h>

// Where the call stands in the script, as the shell's variables give it:
// the file and the line, and the function, or null outside one, with the
// place it was called from. A test in the text of a trap has the trap's
// name, and its line is that text's; a function that the text of a trap
// called has that trap's name as its caller. A file whose name would not
// stand on the line as it is (it begins with a blank, and would look like
// a line of a record's facts, or holds a control byte, a line end among
// them) is shown quoted for the shell.
struct trace_place {
  const char* file;
  const char* line;
  const char* function;
  const char* caller_file;  // with caller_line: null when unknown
  const char* caller_line;
  const char* trap;       // "EXIT", "SIGINT", ...: the test is in that trap's own text
  const char* from_trap;  // the trap whose text called the function
};

// What the call just made was, taken from its run once: its diagnostic,
// whether it gave the help text or the version line, and its kinds (call_*
// bits of trace_run.h; only when asked for, since they take a pass over the
// run's primaries).
struct event;
struct call_facts {
  const event* diagnostic;  // the run's diagnostic (explain/events.h), null for a list that was well formed
  int help;                 // -1: neither; 0: the help text; 1: the version line
  unsigned kinds;
  int kinds_known;  // the kinds were asked for (a malformed call's are known anyway)
};
call_facts facts_of_call(char* const* words, int count, int status, int with_kinds);

// The kinds alone (facts_of_call's).
unsigned kinds_of_call(char* const* words, int count, int status);

// Puts the record of the run just made over words (entry 0 the name it was
// called by) into the text being written (base/text.h). 0, or -1 when
// there was no memory for it.
int put_trace_record(const trace_place& place, char* const* words, int count, int status,
                     const call_facts& facts);

// Writes the record to the descriptor, with guard asked before each write
// (text_guard; null for none). 0, or -1 when a write failed or was not
// made, or there was no memory for it.
int write_trace_record(int descriptor, int (*guard)(int, size_t), const trace_place& place,
                       char* const* words, int count, int status);
