// Where the tests called under the stream of a text that eval or bash -c
// ran are written, for the merge of a run's coverage. The run counts such
// a call with the line bash was executing and the text's place
// (shared_sites.h): the line bash numbers the text's first line by, the
// first bytes of the part it had yet to read, the command's place, the
// call's file and the places it was called from. Here it is placed:
//
//   - where its text's line is written: in a quoted word of a file of the
//     call stack (the command's file and those of the places it was
//     called from) whose line of the text's number shows the test and
//     which ends with the text's unread part, the one nearest to its
//     frame's line (the earlier frame's where two are as near). A word's
//     value is literal: single quotes, or double quotes without an
//     expansion and without a line continued behind a backslash, so that
//     each line of the text is a line of the file. The test goes to the
//     column where its text starts on that line (behind the quote on the
//     word's first line, and past the backslashes of double quotes);
//   - or where the call's file shows the test on the line being executed:
//     a test of a function that the text called. Where both fit, the
//     word's place is taken when it is on that line (an eval written on
//     its word's line), or when the call stands in the command's file and
//     its frame was not called from a line of the text's;
//   - otherwise at the line of the command that ran the text (an eval in
//     another text: that one's command), at its text's column if that line
//     shows it, else keyed by the test's text, which the coverage file
//     keeps (tracefile.h) and the report shows;
//   - and where there is no such line (the command stands in no file that
//     counts), nowhere: it is no user's test.
//
// The words come from bash's parser (found_sites.h): the finder reports
// every literal quoted word with its command's line; the word is then
// found on the file's lines near that line. A word that holds tests of the
// run is asked of the finder in turn, parsed as eval parses a text, and
// its sites that did not run are placed in the same way, in that word
// alone, so that they agree with the run's.
#pragma once

#include "trace/coverage/found_sites.h"
#include "trace/coverage/run_sites.h"
#include "trace/coverage/script_files.h"

struct finder_requests {
  finder_request* list;
  size_t count;
  size_t capacity;
};

void release_finder_requests(finder_requests* r);

// The files that the run's texts name in their frames, added to the list
// (a copy of each). 0, or -1 without memory.
int add_frame_files(const run_sites& r, script_list* list);

struct text_placing;

// The placing of the run's texts begun: each looked for where it is
// written, among the words. Null without memory.
text_placing* begin_text_placing(run_sites* r, coverage* c, const quoted_words& words);

// The words that the run's sites were found in, as requests for the
// finder (each once, its first line numbered 1). 0, or -1 without memory.
int text_bodies(text_placing* p, finder_requests* bodies);

// The finder's sites of those words, given for the requests of
// text_bodies, added to the run's sites as sites that never ran. 0, or -1
// without memory.
int add_body_sites(text_placing* p, const text_sites& sites);

// The run's sites under texts placed in files (their file, line and block
// set), or left out (their file left null). 0, or -1 without memory.
int place_text_sites(text_placing* p);

void end_text_placing(text_placing* p);
