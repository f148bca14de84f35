// The tracing loadable's second built-in, cond_trace_sites: the finder
// that cond-trace's launcher runs in a bash of its own at the merge of a
// run's coverage, for the files whose sites never ran and the texts of
// eval and bash -c that the run found where they are written. It reads
// its requests on standard input and writes the sites (and the quoted
// words, where asked) on standard output (trace/coverage/found_sites.h),
// each file's text parsed by bash's own parser (site_finder.h) as bash
// would read it to run it, each text as eval would.
//
//   bash -c 'enable -f LOADABLE cond_trace_sites && cond_trace_sites' < requests
//
// bash's own message for a file it cannot parse goes to standard error;
// it is caught there, in a memory file, and its line for the file becomes
// the file's error record. The names of the traced scripts never include
// this built-in: the start-up file enables the three tests alone.
extern "C" {
#include <loadables.h>
}

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>  // bash writes its messages through stderr
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/cold_data.h"
#include "base/decimal.h"
#include "trace/coverage/found_sites.h"
#include "trace/loadable/site_finder.h"
#include "trace/shared/file_bytes.h"

namespace {

// ---- standard output, through a buffer

COND_COLD_DATA char buffer[65536];
size_t used = 0;
int write_failed = 0;

void flush() {
  for (size_t at = 0; at < used && !write_failed;) {
    ssize_t n = write(STDOUT_FILENO, buffer + at, used - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      write_failed = 1;
    else
      at += static_cast<size_t>(n);
  }
  used = 0;
}

void out_bytes(const char* bytes, size_t n) {
  while (n > 0) {
    if (used == sizeof buffer) flush();
    size_t k = n < sizeof buffer - used ? n : sizeof buffer - used;
    memcpy(buffer + used, bytes, k);
    used += k;
    bytes += k;
    n -= k;
  }
}

// A record: its kind and its text, ended by a NUL byte.
void out_record(char kind, const char* text) {
  out_bytes(&kind, 1);
  out_bytes(text, strlen(text) + 1);
}

// A file's error record: why, in two pieces.
void out_error(const char* why, const char* detail = "") {
  out_bytes(&found_error, 1);
  out_bytes(why, strlen(why));
  out_bytes(detail, strlen(detail) + 1);
}

void out_line_and(char kind, long line, const char* text) {
  char room[decimal_room];
  out_record(kind, decimal_text(static_cast<unsigned long>(line), room));
  out_bytes(text, strlen(text) + 1);
}

void out_site(void* /*context*/, long line, const char* text) { out_line_and(found_site, line, text); }

void out_word(void* /*context*/, long line, const char* value) { out_line_and(found_word, line, value); }

// ---- bash's messages

// Standard error goes into a memory file while a file is parsed.
struct caught {
  int memory;
  int saved;
};

void catch_errors(caught* c) {
  fflush(stderr);
  c->saved = -1;
  if (c->memory < 0 || ftruncate(c->memory, 0) != 0) return;
  c->saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (c->saved >= 0 && dup2(c->memory, STDERR_FILENO) < 0) {
    close(c->saved);
    c->saved = -1;
  }
}

void release_errors(caught* c) {
  fflush(stderr);
  if (c->saved < 0) return;
  dup2(c->saved, STDERR_FILENO);
  close(c->saved);
  c->saved = -1;
}

// The file's error as bash wrote it ("NAME: FILE: line 3: syntax error
// near unexpected token `fi'"), from "line" on, in room; null where none
// was caught.
const char* parse_error(const caught& c, const char* file, char* room, size_t size) {
  const char* fallback = nullptr;
  ssize_t n = c.memory >= 0 ? pread(c.memory, room, size - 1, 0) : -1;
  if (n <= 0) return fallback;
  room[n] = '\0';
  for (char* named = strstr(room, file); named != nullptr; named = strstr(named + 1, file)) {
    char* rest = named + strlen(file);
    if (strncmp(rest, ": line ", 7) != 0) continue;
    char* end = strchr(rest, '\n');
    if (end != nullptr) *end = '\0';
    return rest + 2;
  }
  return fallback;
}

// ---- a file

// The text of n bytes as a string, for the parser.
int terminate(char** text, size_t n) {
  auto* longer = static_cast<char*>(realloc(*text, n + 1));
  if (longer == nullptr) return 0;
  longer[n] = '\0';
  *text = longer;
  return 1;
}

// The sites (and words) of text, named name, with bash's message caught
// as the error record where it cannot be parsed.
void find_in_text(char* text, const char* name, const site_finding& finding, caught* errors) {
  catch_errors(errors);
  int failed = find_sites(text, name, finding);
  release_errors(errors);
  char why[512];
  const char* said = failed ? parse_error(*errors, name, why, sizeof why) : nullptr;
  if (failed)
    out_error(said != nullptr ? "cannot be parsed: " : "cannot be parsed", said != nullptr ? said : "");
}

void find_in_file(const char* file, int words, caught* errors) {
  int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat record;
  char* text = nullptr;
  size_t n = 0;
  const int opened = fd >= 0 && fstat(fd, &record) == 0;
  if (opened && !S_ISREG(record.st_mode)) {
    out_error("is not a regular file");
  } else if (!opened || read_descriptor_bytes(fd, &text, &n) != 0) {
    out_error("cannot be read: ", strerror(errno));
  } else if (memchr(text, '\0', n) != nullptr) {
    out_error("holds a NUL byte, which is no shell text");
  } else if (!terminate(&text, n)) {
    out_error("cannot be read: ", strerror(ENOMEM));
  } else {
    find_in_text(text, file, {out_site, words ? out_word : nullptr, nullptr, 0}, errors);
  }
  if (fd >= 0) close(fd);
  free(text);
  out_record(found_end, "");
}

// A text that eval or bash -c ran, with the line of its first line in its
// file.
void find_in_eval_text(const char* line, const char* file, const char* text, caught* errors) {
  char* end = nullptr;
  const long first = strtol(line, &end, 10);
  char* copy = strdup(text);
  if (first < 1 || *end != '\0') {
    out_error("is asked for with no line");
  } else if (copy == nullptr) {
    out_error("cannot be read: ", strerror(ENOMEM));
  } else {
    find_in_text(copy, file, {out_site, nullptr, nullptr, first}, errors);
  }
  free(copy);
  out_record(found_end, "");
}

int sites_builtin(WORD_LIST* /*list*/) {
  char* requests = nullptr;
  size_t n = 0;
  if (read_descriptor_bytes(STDIN_FILENO, &requests, &n) != 0) {
    free(requests);
    builtin_error("cannot read the requests: %s", strerror(errno));
    return EXECUTION_FAILURE;
  }
  caught errors = {memfd_create("cond-trace-sites", MFD_CLOEXEC), -1};
  for (size_t at = 0; at < n && !write_failed;) {
    const char kind = requests[at++];
    const char* first = take_field(requests, n, &at);
    if (first == nullptr) break;  // a request without its end is none
    if (kind == ask_text) {
      const char* file = take_field(requests, n, &at);
      const char* text = file != nullptr ? take_field(requests, n, &at) : nullptr;
      if (text == nullptr) break;
      find_in_eval_text(first, file, text, &errors);
    } else {
      find_in_file(first, kind == ask_words, &errors);
    }
  }
  flush();
  if (errors.memory >= 0) close(errors.memory);
  free(requests);
  return write_failed ? EXECUTION_FAILURE : EXECUTION_SUCCESS;
}

char sites_name[] = "cond_trace_sites";
char sites_usage[] = "cond_trace_sites < REQUESTS";
char sites_text[] =
    "Write the test sites of files and texts, for cond-trace's coverage.\n"
    "    \n"
    "    Reads requests for files and texts on standard input, and writes\n"
    "    the sites of each as bash's parser finds them.";
char* const sites_doc[] = {sites_text, nullptr};

}  // namespace

extern "C" {
[[gnu::visibility("default")]] struct builtin cond_trace_sites_struct = {
    sites_name, sites_builtin, BUILTIN_ENABLED, sites_doc, sites_usage, nullptr,
};
}
