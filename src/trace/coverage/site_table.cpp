// The counting of test sites (site_table.h): two hash tables in the heap,
// one from the names the shell gives to the files they stand for, one from
// a site to its entry in the run's shared table. A call whose site is
// known takes no memory and no system call: two lookups and one atomic add
// in the shared table.
#include "trace/coverage/site_table.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "trace/coverage/joined.h"

namespace {

// A name the shell gave to a file, and what it stands for. A relative
// name is known together with the shell's current directory at the call.
struct named_file {
  uint32_t hash;
  char* key;  // the directory (empty for an absolute name), a NUL, the name, a NUL; null: the slot is free
  size_t key_length;
  char* path;  // absolute, without links; null when the file does not count
  size_t path_length;
  uint32_t path_hash;
  uint32_t id;          // its number among the names, which widening the table leaves alone
  uint64_t path_entry;  // its path's entry in the shared table (path_entry_of), 0 before it is asked for
};

// A site this process has met: the name's number (no_name in a text), the
// text entry it stands in (offset / 8, 0 in a file), the line and the
// text's length, and its entry's offset in the arena (0: the slot is free).
struct site_slot {
  uint32_t hash;
  uint32_t file;
  uint32_t origin;
  uint32_t line;
  uint32_t length;
  uint64_t offset;
};

const uint32_t no_name = UINT32_MAX;

struct path_rule {
  int counts;  // 1: files under it count; 0: they never do
  char* path;
  size_t length;
};

// The last call's site: a loop asks for the same again and again, and
// three comparisons cost less than the two lookups by hash.
struct last_site {
  int known;
  long line;
  uint64_t offset;  // 0: the file does not count
  char source[256], directory[256], command[256];
};

// The last call's site in a text, likewise.
struct last_text_site {
  uint64_t entry;  // of the text; 0: none known
  long line;
  uint64_t offset;
  char command[256];
};

struct table {
  int on;
  last_site last;
  last_text_site last_text;
  site_space* space;
  char* start_directory;
  path_rule* rules;
  size_t rule_count;
  named_file* names;
  size_t name_capacity;
  size_t name_count;
  site_slot* slots;
  size_t slot_capacity;
  size_t slot_count;
};

table state;

// FNV-1a, 32 bits.
const uint32_t hash_start = 2166136261U;
uint32_t hash_bytes(uint32_t hash, const void* bytes, size_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 16777619U;
  return hash;
}

// ---- which files count

int lies_under(const char* path, const path_rule& rule) {
  if (rule.length == 1 && rule.path[0] == '/') return 1;
  return strncmp(path, rule.path, rule.length) == 0 &&
         (path[rule.length] == '/' || path[rule.length] == '\0');
}

// A name with a line end in it could not stand on a line of the coverage
// file.
int file_counts(const char* path) {
  if (strpbrk(path, "\r\n") != nullptr) return 0;
  int counts = 0;
  for (size_t i = 0; i < state.rule_count; ++i) {
    if (!lies_under(path, state.rules[i])) continue;
    if (!state.rules[i].counts) return 0;
    counts = 1;
  }
  return counts;
}

// The file the shell names; functions imported from the environment have
// none.
char* file_of_name(const char* name) {
  if (strcmp(name, "environment") == 0) return nullptr;
  return source_file_path(name, state.start_directory);
}

// The rules from the settings' lines, without a final "/". Their paths
// come resolved (site_table.h): every bash of a run reads the same rules,
// and resolving them again took a system call for each component of each
// path in every one of them.
int read_rules(const char* lines) {
  size_t count = 0;
  for (const char* p = lines; *p != '\0'; ++p) count += *p == '\n';
  state.rules = static_cast<path_rule*>(calloc(count + 1, sizeof(path_rule)));
  if (state.rules == nullptr) return -1;
  for (const char* line = lines; *line != '\0';) {
    const char* end = strchr(line, '\n');
    size_t n = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
    if (n >= 2 && (line[0] == '+' || line[0] == '-') && line[1] == '/') {
      auto* path = static_cast<char*>(malloc(n));
      if (path == nullptr) return -1;
      memcpy(path, line + 1, n - 1);
      path[n - 1] = '\0';
      for (size_t k = strlen(path); k > 1 && path[k - 1] == '/'; --k) path[k - 1] = '\0';
      state.rules[state.rule_count++] = {line[0] == '+', path, strlen(path)};
    }
    line += end != nullptr ? n + 1 : n;
  }
  return 0;
}

// ---- the names the shell gives

int widen_names() {
  size_t capacity = state.name_capacity == 0 ? 16 : state.name_capacity * 2;
  auto* wider = static_cast<named_file*>(calloc(capacity, sizeof(named_file)));
  if (wider == nullptr) return -1;
  for (size_t i = 0; i < state.name_capacity; ++i) {
    const named_file& f = state.names[i];
    if (f.key == nullptr) continue;
    size_t k = f.hash & (capacity - 1);
    while (wider[k].key != nullptr) k = (k + 1) & (capacity - 1);
    wider[k] = f;
  }
  free(state.names);
  state.names = wider;
  state.name_capacity = capacity;
  return 0;
}

// The entry of the name in the directory, made on its first call; null
// without memory.
named_file* file_named(const char* name, const char* directory) {
  if (name[0] == '/' || directory == nullptr) directory = "";
  size_t a = strlen(directory) + 1;
  size_t b = strlen(name) + 1;
  uint32_t hash = hash_bytes(hash_bytes(hash_start, directory, a), name, b);
  if (state.name_capacity > 0) {
    for (size_t k = hash & (state.name_capacity - 1);; k = (k + 1) & (state.name_capacity - 1)) {
      named_file& f = state.names[k];
      if (f.key == nullptr) break;
      if (f.hash == hash && f.key_length == a + b && memcmp(f.key, directory, a) == 0 &&
          memcmp(f.key + a, name, b) == 0)
        return &f;
    }
  }
  if ((state.name_count + 1) * 2 > state.name_capacity && widen_names() != 0) return nullptr;
  auto* key = static_cast<char*>(malloc(a + b));
  if (key == nullptr) return nullptr;
  memcpy(key, directory, a);
  memcpy(key + a, name, b);
  char* path = file_of_name(name);
  if (path != nullptr && !file_counts(path)) {
    free(path);
    path = nullptr;
  }
  size_t k = hash & (state.name_capacity - 1);
  while (state.names[k].key != nullptr) k = (k + 1) & (state.name_capacity - 1);
  size_t path_length = path != nullptr ? strlen(path) : 0;
  state.names[k] = {hash,
                    key,
                    a + b,
                    path,
                    path_length,
                    path != nullptr ? site_path_hash(path, path_length) : 0,
                    static_cast<uint32_t>(state.name_count),
                    0};
  ++state.name_count;
  return &state.names[k];
}

// ---- the sites

int widen_slots() {
  size_t capacity = state.slot_capacity == 0 ? 64 : state.slot_capacity * 2;
  auto* wider = static_cast<site_slot*>(calloc(capacity, sizeof(site_slot)));
  if (wider == nullptr) return -1;
  for (size_t i = 0; i < state.slot_capacity; ++i) {
    const site_slot& s = state.slots[i];
    if (s.offset == 0) continue;
    size_t k = s.hash & (capacity - 1);
    while (wider[k].offset != 0) k = (k + 1) & (capacity - 1);
    wider[k] = s;
  }
  free(state.slots);
  state.slots = wider;
  state.slot_capacity = capacity;
  return 0;
}

// The entry of the site in the shared table, found on its first call in
// this process and kept: its arena offset, or 0 when the table has no room
// for it. A site in a file has the file's name (its number and path); one
// in a text has no_name, the text's entry and no path.
uint64_t slot_of(const entry_key& key, uint32_t file) {
  const uint32_t hash = key.hash;
  size_t k = 0;
  if (state.slot_capacity > 0) {
    for (k = hash & (state.slot_capacity - 1); state.slots[k].offset != 0;
         k = (k + 1) & (state.slot_capacity - 1)) {
      const site_slot& s = state.slots[k];
      if (s.hash == hash && s.file == file && s.origin == key.origin && s.line == key.line &&
          s.length == key.text_length &&
          memcmp(state.space->arena + s.offset + sizeof(shared_site) + key.path_length + 1, key.text,
                 key.text_length) == 0)
        return s.offset;
    }
  }
  if ((state.slot_count + 1) * 2 > state.slot_capacity) {
    if (widen_slots() != 0) return 0;
    for (k = hash & (state.slot_capacity - 1); state.slots[k].offset != 0;)
      k = (k + 1) & (state.slot_capacity - 1);
  }
  uint64_t offset = shared_entry_of(state.space, key);
  if (offset == 0) return 0;
  state.slots[k] = {hash, file, key.origin, key.line, static_cast<uint32_t>(key.text_length), offset};
  ++state.slot_count;
  return offset;
}

uint64_t site_of(const named_file* f, uint32_t line, const char* command) {
  entry_key key = {entry_site, 0, f->path, f->path_length, line, command, strlen(command), 0};
  key.hash = entry_hash(key, f->path_hash);
  return slot_of(key, f->id);
}

// ---- texts

// Room for the frames of a text entry, grown as they are written.
struct frames_text {
  char* bytes;
  size_t n;
  size_t capacity;
  int failed;
};

void add_frame_bytes(frames_text* t, const char* bytes, size_t n) {
  if (t->failed) return;
  if (t->n + n + 1 > t->capacity) {
    size_t wanted = t->capacity == 0 ? 256 : t->capacity;
    while (wanted < t->n + n + 1) wanted *= 2;
    auto* wider = static_cast<char*>(realloc(t->bytes, wanted));
    if (wider == nullptr) {
      t->failed = 1;
      return;
    }
    t->bytes = wider;
    t->capacity = wanted;
  }
  memcpy(t->bytes + t->n, bytes, n);
  t->n += n;
  t->bytes[t->n] = '\0';
}

void add_number(frames_text* t, unsigned long value) {
  char digits[24];
  size_t n = 0;
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  add_frame_bytes(t, digits + sizeof digits - n, n);
}

// "KIND LINE PATH\n" (no line for a kind of "F"), the path empty when
// there is none.
void add_frame(frames_text* t, char kind, long line, const char* path) {
  const char room[] = {kind, ' ', '\0'};
  add_frame_bytes(t, room, 2);
  if (kind != 'F') {
    add_number(t, static_cast<unsigned long>(line < 0 ? 0 : line));
    add_frame_bytes(t, " ", 1);
  }
  if (path != nullptr) add_frame_bytes(t, path, strlen(path));
  add_frame_bytes(t, "\n", 1);
}

// The file that a frame's name stands for, when it counts: its entry, or
// null (also without memory, *failed then set).
named_file* counting_file(const char* source, const char* directory, int* failed) {
  if (source == nullptr || *source == '\0') return nullptr;
  if (source[0] == '/' || directory == nullptr) directory = "";
  named_file* f = file_named(source, directory);
  if (f == nullptr) *failed = 1;
  return f != nullptr && f->path != nullptr ? f : nullptr;
}

unsigned long frame_line(long line) {
  return line < 0                                        ? 0
         : static_cast<unsigned long>(line) > UINT32_MAX ? UINT32_MAX
                                                         : static_cast<unsigned long>(line);
}

}  // namespace

char* source_file_path(const char* name, const char* start_directory) {
  if (*name == '\0') return nullptr;
  char* path = realpath(name, nullptr);
  if (path != nullptr || name[0] == '/' || start_directory == nullptr) return path;
  char* from_start = joined(start_directory, "/", name);
  if (from_start == nullptr) return nullptr;
  path = realpath(from_start, nullptr);
  free(from_start);
  return path;
}

int start_site_counting(const site_counting& settings) {
  stop_site_counting();
  state.space = settings.space;
  state.start_directory = settings.start_directory != nullptr ? strdup(settings.start_directory) : nullptr;
  if ((settings.start_directory != nullptr && state.start_directory == nullptr) ||
      read_rules(settings.paths) != 0) {
    stop_site_counting();
    return -1;
  }
  state.on = 1;
  return 0;
}

int site_counting_on() { return state.on; }

// Whether the call's site is the last one's (its offset in *offset), and
// if not, the call noted as the last for next time (note_site).
int is_last_site(const char* source, long line, const char* command, const char* directory) {
  const last_site& last = state.last;
  return last.known && last.line == line && strcmp(last.command, command) == 0 &&
         strcmp(last.source, source) == 0 && strcmp(last.directory, directory) == 0;
}

void note_site(const char* source, long line, const char* command, const char* directory, uint64_t offset) {
  last_site& last = state.last;
  last.known = strlen(source) < sizeof last.source && strlen(command) < sizeof last.command &&
               strlen(directory) < sizeof last.directory;
  if (!last.known) return;
  strcpy(last.source, source);
  strcpy(last.command, command);
  strcpy(last.directory, directory);
  last.line = line;
  last.offset = offset;
}

int text_entry_of(const text_origin& o, uint64_t* entry) {
  *entry = 0;
  if (!state.on || state.space == nullptr || state.space->head == nullptr) return 0;
  int saved_errno = errno;
  int failed = 0;
  frames_text frames = {nullptr, 0, 0, 0};
  named_file* call = counting_file(o.source, o.directory, &failed);
  const char* call_path = call != nullptr ? call->path : nullptr;
  const char* command_path = o.kind == text_of_eval ? call_path : o.path;
  int counts = o.container != 0 || call_path != nullptr || command_path != nullptr;
  add_frame_bytes(&frames, "T ", 2);  // "T KIND LENGTH": the kind and the unread part's length
  add_number(&frames, o.kind);
  add_frame_bytes(&frames, " ", 1);
  add_number(&frames, o.rest_length);
  add_frame_bytes(&frames, "\n", 1);
  add_frame(&frames, 'C', o.line, command_path);
  add_frame(&frames, 'F', 0, call_path);
  for (size_t i = 0; i < o.caller_count; ++i) {
    const named_file* caller = counting_file(o.callers[i].source, o.directory, &failed);
    counts = counts || caller != nullptr;
    add_frame(&frames, 'S', o.callers[i].line, caller != nullptr ? caller->path : nullptr);
  }
  int result = 0;
  if (frames.failed || failed) {
    result = -1;
  } else if (counts && o.container / 8 <= UINT32_MAX) {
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
    *entry = shared_entry_of(state.space, key);
    result = *entry != 0 ? 1 : -1;
  }
  free(frames.bytes);
  errno = saved_errno;
  return result;
}

uint64_t path_entry_of(const char* source, const char* directory) {
  if (!state.on || state.space == nullptr || state.space->head == nullptr) return 0;
  int saved_errno = errno;
  int failed = 0;
  named_file* f = counting_file(source, directory, &failed);
  if (f != nullptr && f->path_entry == 0) {
    entry_key key = {entry_path, 0, f->path, f->path_length, 0, "", 0, 0};
    key.hash = entry_hash(key, f->path_hash);
    f->path_entry = shared_entry_of(state.space, key);
  }
  errno = saved_errno;
  return f != nullptr ? f->path_entry : 0;
}

const char* path_of_entry(uint64_t entry) {
  if (!state.on || state.space == nullptr || state.space->head == nullptr || entry % 8 != 0) return nullptr;
  const char* bytes = site_bytes(state.space, entry, sizeof(shared_site));
  if (bytes == nullptr) return nullptr;
  shared_site head;
  memcpy(&head, bytes, sizeof head);
  if (head.kind != entry_path) return nullptr;
  bytes = site_bytes(state.space, entry, shared_site_size(head.path_length, head.text_length));
  const char* path = bytes != nullptr ? bytes + sizeof(shared_site) : nullptr;
  if (path == nullptr || memchr(path, '\0', head.path_length) != nullptr || path[head.path_length] != '\0')
    return nullptr;
  return path;
}

int count_text_site(uint64_t entry, long line, const char* command, site_outcome outcome) {
  if (!state.on || entry == 0) return 0;
  if (command == nullptr) command = "";
  last_text_site& last = state.last_text;
  if (last.entry == entry && last.line == line && strcmp(last.command, command) == 0) {
    __atomic_fetch_add(&shared_site_counts(state.space, last.offset)[outcome], 1, __ATOMIC_RELAXED);
    return 1;
  }
  if (line < 1 || static_cast<unsigned long long>(line) > UINT32_MAX || entry / 8 > UINT32_MAX) return 0;
  int saved_errno = errno;
  entry_key key = {entry_site,
                   static_cast<uint32_t>(entry / 8),
                   "",
                   0,
                   static_cast<uint32_t>(line),
                   command,
                   strlen(command),
                   0};
  key.hash = entry_hash(key, site_path_hash("", 0));
  uint64_t offset = state.space != nullptr && state.space->head != nullptr ? slot_of(key, no_name) : 0;
  errno = saved_errno;
  if (offset == 0) return -1;
  __atomic_fetch_add(&shared_site_counts(state.space, offset)[outcome], 1, __ATOMIC_RELAXED);
  last.entry = strlen(command) < sizeof last.command ? entry : 0;
  if (last.entry != 0) {
    strcpy(last.command, command);
    last.line = line;
    last.offset = offset;
  }
  return 1;
}

int count_site(const char* source, long line, const char* command, site_outcome outcome,
               const char* directory) {
  if (!state.on) return 0;
  if (source == nullptr) source = "";
  if (command == nullptr) command = "";
  if (source[0] == '/' || directory == nullptr) directory = "";
  if (is_last_site(source, line, command, directory)) {
    if (state.last.offset == 0) return 0;
    __atomic_fetch_add(&shared_site_counts(state.space, state.last.offset)[outcome], 1, __ATOMIC_RELAXED);
    return 1;
  }
  int saved_errno = errno;
  const named_file* f = file_named(source, directory);
  int counted = -1;
  // Compared unsigned and wide: where a long has 32 bits, UINT32_MAX as a
  // long is -1 and every line would lie beyond it.
  if (f != nullptr &&
      (f->path == nullptr || line < 0 || static_cast<unsigned long long>(line) > UINT32_MAX)) {
    counted = 0;
    note_site(source, line, command, directory, 0);
  } else if (f != nullptr && state.space != nullptr && state.space->head != nullptr) {
    uint64_t offset = site_of(f, static_cast<uint32_t>(line), command);
    if (offset != 0) {
      __atomic_fetch_add(&shared_site_counts(state.space, offset)[outcome], 1, __ATOMIC_RELAXED);
      note_site(source, line, command, directory, offset);
      counted = 1;
    }
  }
  errno = saved_errno;
  return counted;
}

void stop_site_counting() {
  for (size_t i = 0; i < state.name_capacity; ++i) {
    free(state.names[i].key);
    free(state.names[i].path);
  }
  for (size_t i = 0; i < state.rule_count; ++i) free(state.rules[i].path);
  free(state.names);
  free(state.slots);
  free(state.rules);
  free(state.start_directory);
  state = table{};
}
