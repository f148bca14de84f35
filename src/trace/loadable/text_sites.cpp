// The counting of test sites under texts (text_sites.h).
#include "trace/loadable/text_sites.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "trace/loadable/site_cache.h"
#include "trace/loadable/site_table.h"
#include "trace/loadable/text_frames.h"

namespace {

// The last call's site in a text: a loop asks for the same again and
// again, and three comparisons cost less than a lookup by hash.
struct last_text_site {
  // Zero can stand for "none known" because count_text_site turns away an entry of 0 before it
  // compares.
  uint64_t entry;  // of the text; 0: none known
  long line;
  uint64_t offset;
  char command[256];
};

last_text_site last_text;

// Clamps a line into the 32 bits that the entry's key has for it: -5 becomes 0, and 5000000000
// becomes UINT32_MAX.
unsigned long frame_line(long line) {
  return line < 0                                        ? 0
         : static_cast<unsigned long>(line) > UINT32_MAX ? UINT32_MAX
                                                         : static_cast<unsigned long>(line);
}

// The run's table while counting is on and the table is mapped, else null.
site_space* counting_space() {
  site_space* space = cached_space();
  return site_counting_on() && space != nullptr && space->head != nullptr ? space : nullptr;
}

}  // namespace

// Writes the frames as one text and looks that text up as the entry's path, together with the
// container, the base line and the start of the unread part. Calls that agree in all of these
// share an entry.
int text_entry_of(const text_origin& o, uint64_t* entry) {
  *entry = 0;
  site_space* space = counting_space();
  if (space == nullptr) return 0;
  int saved_errno = errno;
  int failed = 0;
  frames_text frames = {nullptr, 0, 0, 0};
  named_file* call = counting_file(o.source, o.directory, &failed);
  const char* call_path = call != nullptr ? call->path : nullptr;
  // An eval's command stands in the call's own file; for -c the caller has to bring the path.
  const char* command_path = o.kind == text_of_eval ? call_path : o.path;
  int counts = o.container != 0 || call_path != nullptr || command_path != nullptr;
  add_frame_bytes(&frames, "T ", 2);  // "T KIND LENGTH": the kind and the unread part's length
  add_frame_number(&frames, o.kind);
  add_frame_bytes(&frames, " ", 1);
  add_frame_number(&frames, o.rest_length);
  add_frame_bytes(&frames, "\n", 1);
  add_frame(&frames, 'C', o.line, command_path);
  add_frame(&frames, 'F', 0, call_path);
  // A caller whose file does not count is still written, with an empty path ("S 12 "), so the
  // chain keeps its depth and lines.
  for (size_t i = 0; i < o.caller_count; ++i) {
    const named_file* caller = counting_file(o.callers[i].source, o.directory, &failed);
    counts = counts || caller != nullptr;
    add_frame(&frames, 'S', o.callers[i].line, caller != nullptr ? caller->path : nullptr);
  }
  int result = 0;
  // An incomplete text would be the key of some other place, so the call is lost rather than
  // entered wrongly.
  if (frames.failed || failed) {
    result = -1;
  } else if (counts && o.container / 8 <= UINT32_MAX) {
    // The key holds at most 256 bytes of the rest, but the "T" line has the full length: rests of
    // 300 and 400 bytes that begin alike still get two entries.
    const size_t kept = o.rest_length < kept_rest ? o.rest_length : kept_rest;
    entry_key key = {entry_text,
                     static_cast<uint32_t>(o.container / 8),
                     frames.bytes,
                     frames.n,
                     static_cast<uint32_t>(frame_line(o.base)),
                     o.rest,
                     kept,
                     0};
    key.hash = entry_hash(key, site_path_hash(frames.bytes, frames.n));
    *entry = shared_entry_of(space, key);
    result = *entry != 0 ? 1 : -1;
  }
  free(frames.bytes);
  errno = saved_errno;
  return result;
}

uint64_t path_entry_of(const char* source, const char* directory) {
  site_space* space = counting_space();
  if (space == nullptr) return 0;
  int saved_errno = errno;
  int failed = 0;
  named_file* f = counting_file(source, directory, &failed);
  // The offset is kept in the process's record of the file, so the shared table is asked once;
  // after a failure it stays 0 and the next call tries again.
  if (f != nullptr && f->path_entry == 0) {
    entry_key key = {entry_path, 0, f->path, f->path_length, 0, "", 0, 0};
    key.hash = entry_hash(key, f->path_hash);
    f->path_entry = shared_entry_of(space, key);
  }
  errno = saved_errno;
  return f != nullptr ? f->path_entry : 0;
}

const char* path_of_entry(uint64_t entry) {
  site_space* space = counting_space();
  if (space == nullptr || entry % 8 != 0) return nullptr;
  // Read in two steps: the fixed head first, for the lengths, then the whole entry by those
  // lengths. The result points into the shared table and is not to be freed.
  const char* bytes = site_bytes(space, entry, sizeof(shared_site));
  if (bytes == nullptr) return nullptr;
  shared_site head;
  memcpy(&head, bytes, sizeof head);
  if (head.kind != entry_path) return nullptr;
  bytes = site_bytes(space, entry, shared_site_size(head.path_length, head.text_length));
  const char* path = bytes != nullptr ? bytes + sizeof(shared_site) : nullptr;
  // The path must end exactly at its stated length, with no NUL byte before, or callers would read
  // a shorter or longer string.
  if (path == nullptr || memchr(path, '\0', head.path_length) != nullptr || path[head.path_length] != '\0')
    return nullptr;
  return path;
}

int count_text_site(uint64_t entry, long line, const char* command, test_outcome outcome) {
  if (!site_counting_on() || entry == 0) return 0;
  site_space* space = cached_space();
  if (command == nullptr) command = "";
  last_text_site& last = last_text;
  // A match implies an earlier successful count, since last is filled only after one, so its
  // offset can be used without a lookup.
  if (last.entry == entry && last.line == line && strcmp(last.command, command) == 0) {
    __atomic_fetch_add(&shared_site_counts(space, last.offset)[outcome], 1, __ATOMIC_RELAXED);
    return 1;
  }
  if (line < 1 || static_cast<unsigned long long>(line) > UINT32_MAX || entry / 8 > UINT32_MAX) return 0;
  int saved_errno = errno;
  // The site has an empty path of its own; the text's entry as container is what tells it from the
  // same line and command elsewhere.
  entry_key key = {entry_site,
                   static_cast<uint32_t>(entry / 8),
                   "",
                   0,
                   static_cast<uint32_t>(line),
                   command,
                   strlen(command),
                   0};
  key.hash = entry_hash(key, site_path_hash("", 0));
  uint64_t offset = space != nullptr && space->head != nullptr ? slot_of(key, no_name) : 0;
  errno = saved_errno;
  if (offset == 0) return -1;
  __atomic_fetch_add(&shared_site_counts(space, offset)[outcome], 1, __ATOMIC_RELAXED);
  // A command of 255 bytes still fits with its NUL; a longer one sets entry to 0, which also drops
  // the site remembered before, and is looked up at each call.
  last.entry = strlen(command) < sizeof last.command ? entry : 0;
  if (last.entry != 0) {
    strcpy(last.command, command);
    last.line = line;
    last.offset = offset;
  }
  return 1;
}

// Needed whenever counting stops: a remembered offset belongs to the table then mapped and would
// add to the wrong place in another.
void forget_text_sites() { last_text = last_text_site{}; }
