// The counting of test sites inside one bash, for the tracing loadable:
// each call of a test adds one to its site's count of true, false or
// malformed answers, in the run's shared table of sites (shared_sites.h).
// A site is the file, the line and the command's text as the shell printed
// it; the launcher tells the tests of one line apart by that text.
//
// Only the user's files count: the file the shell names is made absolute
// (a relative name from the current directory, or where that has no such
// file, from the directory the bash started in) and freed of symbolic
// links and "..", and it counts when it lies under a path the run names
// and under none it excludes. Names that are no file ("bash -c" leaves
// none; imported functions have "environment") never count. Each name is
// looked up once a process, a relative one once for each current
// directory it is met in, and each site once in the shared table: the
// process keeps both answers, which a forked child inherits and may go on
// using, since the table is the same memory in both.
//
// Counting takes no descriptor and no system call once a site is known.
// It never changes the call: errno stays as it was, and what fails (no
// room left in the table, no memory) only loses that count.
#pragma once

#include "trace/shared/shared_sites.h"

// What the run asks for.
struct site_counting {
  // Lines "+PATH" (files under it count) and "-PATH" (never), each path
  // absolute and without links: the launcher resolves them once for the run.
  const char* paths;
  const char* start_directory;  // where this bash started
  site_space* space;            // the run's table as this process maps it (kept, and widened, by pointer)
};

// Counting on in this process, with a copy of the settings. 0, or -1 when
// there was no memory for them (counting then stays off).
int start_site_counting(const site_counting& settings);

// 1 while counting is on.
int site_counting_on();

// Counts one call with its outcome: the file as the shell names it, the
// line and the command's text; directory is the current directory as the
// shell names it (PWD), which tells a relative name's files apart, or
// null. 1 when it was counted, 0 when it is none of the files that count
// (or counting is off), -1 when it should have been and was lost.
int count_site(const char* source, long line, const char* command, test_outcome outcome,
               const char* directory = nullptr);

// A text that eval or bash -c ran, as the shell gives the place of a call
// under its stream (trace/loadable/shell_texts.h): the text's kind, the entry of
// the text whose stream lies under this one (0 for none), the line bash
// numbers the text's first line by, the line of the command that ran it
// and that command's file as an absolute path when it is known so (that
// of -c, from the place of its fork), the call's file as the shell names
// it (BASH_SOURCE's first entry: for eval the command's file too), the
// places the call's frame was called from (BASH_SOURCE's and BASH_LINENO's
// further entries), the current directory as the shell names it (PWD) for
// relative names, and the part of the text that bash has yet to read (of
// eval; the whole text of -c), with its length.
enum text_kind : uint32_t { text_of_eval = 1, text_of_command = 2 };

struct text_frame {
  const char* source;
  long line;
};

struct text_origin {
  text_kind kind;
  uint64_t container;
  long base;
  long line;
  const char* path;
  const char* source;
  const char* directory;
  const text_frame* callers;
  size_t caller_count;
  const char* rest;
  size_t rest_length;
};

// The first bytes of the unread part that a text's entry keeps.
inline constexpr size_t kept_rest = 256;

// The entry of the place in the run's table (shared_sites.h), found or
// added: 1 and its arena offset in *entry; 0 when neither the command nor
// the call nor a place it was called from stands in a file that counts
// (nor in a text that does), so that the call is no user's test; -1 when
// there was no room or memory for it.
int text_entry_of(const text_origin& origin, uint64_t* entry);

// The entry of the path of the file the shell names, when it counts, for
// the place of a fork (fork_places.h); 0 when it does not or there is no
// room for it.
uint64_t path_entry_of(const char* source, const char* directory);

// The path of a path entry (path_entry_of), from the run's table, or null
// when the offset names no whole path entry.
const char* path_of_entry(uint64_t entry);

// Counts one call of a test under a text's stream: the entry of its place
// (text_entry_of), the line being executed and the command's text; as
// count_site answers.
int count_text_site(uint64_t entry, long line, const char* command, test_outcome outcome);

// Counting off and its memory back; the counts stay in the table.
void stop_site_counting();
