// The record of one run: every event of base/trace.h in the order the run
// made it, with what the run knew at that point. The explanation is drawn
// from this record alone, after the run has ended.
#pragma once

#include <stddef.h>
#include <sys/types.h>
#include <time.h>

enum event_kind : unsigned char {
  event_rule,              // value: the rule (trace_rule_kind); index: arg_pos
  event_primary_start,     // index: its first word
  event_primary_end,       // index: the word behind it; value: its value
  event_word,              // index: the lone word; value: its value
  event_keyword,           // index: the "!", "(", "-a" or "-o" consumed
  event_group_closed,      // index: the ")"; value: the group content's value
  event_lookup,            // text: the name; value: 0 found, -1 not; see below
  event_access_superuser,  // value: the access kind granted
  event_access_bit,        // id: the effective uid; bit; value: granted
  event_group_match,       // value: trace_group_kind; id: the gid
  event_binary,            // index, number, other: left, operator, right
  event_integer,           // value: side; number: is_length; see below
  event_terminal,          // number: descriptor; value: isatty's answer
  event_expected,          // value: trace_expectation; index: the word
  event_diagnostic,        // text: the format; argument
  event_help_version,      // value: 1 for the version line
};

// The fields of the status record that the explanation shows.
struct file_facts {
  mode_t mode;
  uid_t uid;
  gid_t gid;
  off_t size;
  timespec mtime;
  dev_t device;
  ino_t inode;
};

// No field points into the record itself, which moves whenever it grows:
// text and argument point into the run's vector of words or to constant
// strings, and the digits of a length, which the run keeps only in a frame
// of its own, are copied into spelled by value (integer_digits finds them).
struct event {
  int kind;
  int index;
  int value;
  int number;
  int other;
  int error;             // lookup, terminal: errno when it failed
  int follows_links;     // lookup: stat rather than lstat
  int looked_up;         // lookup: 0 when the empty name made none
  long id;               // a uid or gid
  unsigned bit;          // access: the permission bit tested
  const char* text;      // lookup: the name; integer: digits of a word; diagnostic: format
  const char* argument;  // diagnostic: its argument, or null
  size_t length;         // integer: number of digits
  int negative;          // integer: below zero
  file_facts file;       // lookup: the record, when found
  int same_as;           // lookup: the earlier primary whose line shows the same facts, or 0
  int as_left;           // lookup: 1 when it repeats the left one of its own primary
                         // (both set after the run, by mark_repeated_lookups)
  char spelled[24];      // integer: the digits of a length, copied
};

// The digits of an integer event: in the word, or the copy of a length's.
inline const char* integer_digits(const event& e) { return e.number ? e.spelled : e.text; }

struct event_log {
  event* events;
  int count;
  int capacity;
  int lost;  // 1 when an event found no memory: the record is incomplete
};

extern event_log run_log;

// Empties the record for a new run; its block is kept for the next.
void start_log();

// The record's first block, of this many events, is static: a host that
// makes many runs in one process (the tracing loadable, in every bash of a
// traced run) takes no heap block for an ordinary run and leaves its own
// heap as it found it. A run with more events moves them to the heap.
enum { first_log_block = 64 };

// Gives back the record's heap block, if it has one (a long-lived host
// keeps nothing of its largest run); the next run starts in the static one.
void release_log_block();

// 1 (cond-explain): the explanation takes the place of the help text and
// the version line, so their event ends the run. 0 (the trace): the run
// writes them as cond does.
extern int explanation_replaces_help;

// Whether cond reads the words (entry 0 the name, as for run_in_process)
// without a diagnostic: a run of its own, made after the explained one to
// check a form that a hint offers. It records no event and writes
// nothing, since its diagnostic, help text or version line ends it before
// they are written; its lookups are made as cond makes them. The record
// and the state of the explained run are left as they were.
int reads_without_diagnostic(int count, char** words);
