// The test sites that bash's parser finds in files, for the coverage's
// merge: what the tracing loadable's finder (trace/loadable/sites_builtin.cpp) is
// asked and writes, and their reading into a coverage as sites that never
// ran.
//
// The finder reads requests on its standard input, each a kind byte and
// fields that a NUL byte ends:
//
//   'F' FILE                 the sites of the file
//   'W' FILE                 its sites, and its quoted words
//   'T' LINE FILE TEXT       the sites of a text that eval or bash -c ran,
//                            with its first line numbered LINE (in
//                            decimal), named for the file it is written in
//
// and writes for each, in their order, records that are each ended by a
// NUL byte:
//
//   'S' LINE NUL TEXT   a site: its line in decimal, then its text as bash
//                       prints the command back
//   'W' LINE NUL VALUE  a quoted word whose value is literal: its command's
//                       line, then the value
//   'E' MESSAGE         the file's sites are void: it cannot be read or
//                       parsed, and why
//   '.'                 the end of the request's records
//
// A request whose records stop before their end (the finder's bash died
// there) has no sites either.
#pragma once

#include <stddef.h>
#include <string.h>

#include "trace/coverage/coverage.h"

inline constexpr char found_site = 'S';
inline constexpr char found_word = 'W';
inline constexpr char found_error = 'E';
inline constexpr char found_end = '.';

inline constexpr char ask_sites = 'F';
inline constexpr char ask_words = 'W';
inline constexpr char ask_text = 'T';

// One request.
struct finder_request {
  char kind;  // ask_*
  const char* file;
  uint64_t line;  // a text: the number of its first line
  const char* text;
};

// A quoted word of a file, as a 'W' record gives it.
struct quoted_word {
  const char* file;
  uint64_t line;
  const char* value;
};

struct quoted_words {
  quoted_word* words;
  size_t count;
  size_t capacity;
};

void release_quoted_words(quoted_words* w);

// A site of a text that the finder was asked for, by the request's index.
struct text_site {
  size_t request;
  uint64_t line;
  const char* text;
};

struct text_sites {
  text_site* sites;
  size_t count;
  size_t capacity;
};

void release_text_sites(text_sites* t);

// The field at *at of the n bytes, up to the NUL that ends it (of a request
// or a record); null when no NUL ends it. *at moves past the NUL. Inline:
// the finder's built-in reads its requests with it, and links no more of
// the coverage than this header.
inline const char* take_field(const char* bytes, size_t n, size_t* at) {
  if (*at >= n) return nullptr;
  const auto* end = static_cast<const char*>(memchr(bytes + *at, '\0', n - *at));
  if (end == nullptr) return nullptr;
  const char* text = bytes + *at;
  *at = static_cast<size_t>(end - bytes) + 1;
  return text;
}

// The requests as the finder reads them, in a new block of *n bytes; null
// without memory.
char* finder_input(const finder_request* requests, size_t count, size_t* n);

// Called for each request whose sites are void, with why (null when its
// records stopped before their end).
using found_void = void (*)(void* context, const finder_request& request, const char* why);

// The found sites of the requests (in their order) in the n bytes: those
// of files added to c as sites that never ran, both branches "-" and a
// line of no hits, each placed on its line as the file reads now
// (site_column.h); those of texts added to *texts, to be placed where the
// texts are written (text_places.h); the quoted words added to *words.
// Their strings are kept by c. 0, or -1 without memory.
int add_found_sites(coverage* c, const char* bytes, size_t n, const finder_request* requests, size_t count,
                    found_void on_void, void* context, quoted_words* words, text_sites* texts);
