// The counting of test sites under the texts that eval and bash -c run,
// inside one bash, for the tracing loadable: a text's place is an entry of
// its own in the run's shared table of sites (shared_sites.h), written
// with its frames (text_frames.h), and a test in it is a site under that
// entry; the file of a place bash forked from has a path entry. It counts
// while the counting of files does (site_table.h), through the same
// caches (site_cache.h), and like it never changes the call: errno stays
// as it was. May use the C library, base and trace/shared.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "trace/shared/outcome.h"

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

// The last text site forgotten, as counting stops.
void forget_text_sites();
