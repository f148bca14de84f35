// The counting of test sites (site_table.h): the process's site file,
// mapped shared, and two hash tables in the heap, one from the names the
// shell gives to the files they stand for, one from a site to its record
// in the file. A call whose site is known takes no memory and no system
// call: two lookups and one store into the mapping.
#include "trace/coverage/site_table.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/decimal.h"
#include "trace/coverage/joined.h"

namespace {

// A name the shell gave to a file, and what it stands for. A relative
// name is known together with the shell's current directory at the call.
struct named_file {
  uint32_t hash;
  char* key;  // the directory (empty for an absolute name), a NUL, the name, a NUL; null: the slot is free
  size_t key_length;
  char* path;  // absolute, without links; null when the file does not count
  int64_t id;  // its record's id in this process's site file, or -1 before its first site there
};

// Where a site's record lies: the hash of the site and the record's offset
// divided by 8 (0: the slot is free, since records start behind the header).
struct site_slot {
  uint32_t hash;
  uint32_t offset8;
};

struct path_rule {
  int counts;  // 1: files under it count; 0: they never do
  char* path;
  size_t length;
};

const size_t first_file_size = 16384;

struct table {
  int on;
  int broken;     // the site file could not be made: the sites that count are lost
  int full;       // the file can take no more records; the known sites still count
  int inherited;  // forked since the file was made: the file is the parent's
  char* directory;
  char* start_directory;
  path_rule* rules;
  size_t rule_count;
  named_file* names;
  size_t name_capacity;
  size_t name_count;
  site_slot* slots;
  size_t slot_capacity;
  size_t slot_count;
  char* file;  // the site file's path, null before the first site
  char* map;
  size_t map_size;
  uint32_t next_id;
};

table state;
int fork_handler_set = 0;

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

// The rules from the settings' lines; a path that cannot be resolved stays
// as written, without a final "/".
int read_rules(const char* lines) {
  size_t count = 0;
  for (const char* p = lines; *p != '\0'; ++p) count += *p == '\n';
  state.rules = static_cast<path_rule*>(calloc(count + 1, sizeof(path_rule)));
  if (state.rules == nullptr) return -1;
  for (const char* line = lines; *line != '\0';) {
    const char* end = strchr(line, '\n');
    size_t n = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
    if (n >= 2 && (line[0] == '+' || line[0] == '-') && line[1] == '/') {
      auto* written = static_cast<char*>(malloc(n));
      if (written == nullptr) return -1;
      memcpy(written, line + 1, n - 1);
      written[n - 1] = '\0';
      char* path = realpath(written, nullptr);
      if (path != nullptr) {
        free(written);
      } else {
        path = written;
        for (size_t k = strlen(path); k > 1 && path[k - 1] == '/'; --k) path[k - 1] = '\0';
      }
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
  state.names[k] = {hash, key, a + b, path, -1};
  ++state.name_count;
  return &state.names[k];
}

// ---- the site file

site_file_header* header() { return reinterpret_cast<site_file_header*>(state.map); }

// Whether the file may grow to size: within the file-size limit (beyond
// it the kernel would raise SIGXFSZ, which ends a bash) and within the
// offsets a slot can hold.
int may_grow_to(size_t size) {
  if (size / 8 > UINT32_MAX) return 0;
  rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur;
}

// Maps the file at the size, its blocks allocated first, so that a full
// file system refuses here instead of raising SIGBUS at a later count.
char* map_file(int fd, size_t from, size_t size) {
  int error = posix_fallocate(fd, static_cast<off_t>(from), static_cast<off_t>(size - from));
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return map != MAP_FAILED ? static_cast<char*>(map) : nullptr;
}

// The name sites.PID.N, in name (room for 64 bytes).
void file_name(char* name, unsigned n) {
  char room[decimal_room];
  char* p = stpcpy(stpcpy(name, site_file_prefix), decimal_text(static_cast<unsigned long>(getpid()), room));
  stpcpy(stpcpy(p, "."), decimal_text(n, room));
}

// The process's site file, made on its first site: 0, or -1 with errno
// set (EMFILE or ENFILE when only a free descriptor was missing).
int make_file() {
  if (!may_grow_to(first_file_size)) {
    errno = EFBIG;
    return -1;
  }
  char name[64];
  int fd = -1;
  for (unsigned n = 0; fd < 0 && n < 1000; ++n) {
    file_name(name, n);
    free(state.file);
    state.file = joined(state.directory, "/", name);
    if (state.file == nullptr) return -1;
    fd = open(state.file, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  int error = errno;
  if (fd >= 0) {
    state.map = map_file(fd, 0, first_file_size);
    error = errno;
    close(fd);
    if (state.map == nullptr) unlink(state.file);
  }
  if (state.map == nullptr) {
    free(state.file);
    state.file = nullptr;
    errno = error;
    return -1;
  }
  state.map_size = first_file_size;
  memcpy(header()->magic, site_file_magic, sizeof site_file_magic);
  return 0;
}

int grow_file(size_t needed) {
  size_t size = state.map_size;
  while (size < needed) size *= 2;
  if (!may_grow_to(size)) return -1;
  int fd = open(state.file, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  char* map = map_file(fd, state.map_size, size);
  close(fd);
  if (map == nullptr) return -1;
  munmap(state.map, state.map_size);
  state.map = map;
  state.map_size = size;
  return 0;
}

// Room for a record of size bytes behind the last one: its offset, or 0
// when there is none (the file is then full).
size_t room_for(size_t size) {
  if (state.full) return 0;
  size_t offset = sizeof(site_file_header) + header()->committed;
  if (offset + size > state.map_size && grow_file(offset + size) != 0) {
    state.full = 1;
    return 0;
  }
  return offset;
}

// The record just written at the end is published: stored after it, so
// that a reader that sees the new length sees the whole record.
void publish(size_t size) {
  __atomic_store_n(&header()->committed, header()->committed + size, __ATOMIC_RELEASE);
}

// The file's record for the name's file, written before its first site.
int record_file(named_file* f) {
  if (f->id >= 0) return 0;
  size_t length = strlen(f->path);
  size_t size = site_record_size(sizeof(site_file_record), length);
  size_t offset = room_for(size);
  if (offset == 0) return -1;
  auto* record = reinterpret_cast<site_file_record*>(state.map + offset);
  *record = {{static_cast<uint32_t>(size), site_record_file}, state.next_id, static_cast<uint32_t>(length)};
  memcpy(record + 1, f->path, length);
  publish(size);
  f->id = state.next_id++;
  return 0;
}

site_site_record* record_at(uint32_t offset8) {
  return reinterpret_cast<site_site_record*>(state.map + static_cast<size_t>(offset8) * 8);
}

int same_site(const site_site_record* r, uint32_t file, uint32_t line, const char* command, size_t length) {
  return r->file == file && r->line == line && r->length == length &&
         memcmp(reinterpret_cast<const char*>(r + 1), command, length) == 0;
}

int widen_slots() {
  size_t capacity = state.slot_capacity == 0 ? 64 : state.slot_capacity * 2;
  auto* wider = static_cast<site_slot*>(calloc(capacity, sizeof(site_slot)));
  if (wider == nullptr) return -1;
  for (size_t i = 0; i < state.slot_capacity; ++i) {
    const site_slot& s = state.slots[i];
    if (s.offset8 == 0) continue;
    size_t k = s.hash & (capacity - 1);
    while (wider[k].offset8 != 0) k = (k + 1) & (capacity - 1);
    wider[k] = s;
  }
  free(state.slots);
  state.slots = wider;
  state.slot_capacity = capacity;
  return 0;
}

// The counts of the site in the mapping, its record written on its first
// call; null when it has none and the file can take no more.
uint64_t* site_counts(named_file* f, long line_number, const char* command) {
  if (state.map == nullptr && make_file() != 0) {
    // No file for this process: nothing more to count into, unless only a
    // free descriptor was missing for the moment it takes to make it.
    if (errno != EMFILE && errno != ENFILE) state.broken = 1;
    return nullptr;
  }
  if (record_file(f) != 0) return nullptr;
  auto file = static_cast<uint32_t>(f->id);
  auto line = static_cast<uint32_t>(line_number);
  size_t length = strlen(command);
  uint32_t hash =
      hash_bytes(hash_bytes(hash_bytes(hash_start, &file, sizeof file), &line, sizeof line), command, length);
  size_t k = 0;
  if (state.slot_capacity > 0) {
    for (k = hash & (state.slot_capacity - 1); state.slots[k].offset8 != 0;
         k = (k + 1) & (state.slot_capacity - 1)) {
      const site_slot& s = state.slots[k];
      if (s.hash == hash && same_site(record_at(s.offset8), file, line, command, length))
        return record_at(s.offset8)->counts;
    }
  }
  if ((state.slot_count + 1) * 2 > state.slot_capacity) {
    if (widen_slots() != 0) return nullptr;
    for (k = hash & (state.slot_capacity - 1); state.slots[k].offset8 != 0;)
      k = (k + 1) & (state.slot_capacity - 1);
  }
  size_t size = site_record_size(sizeof(site_site_record), length);
  size_t offset = room_for(size);
  if (offset == 0) return nullptr;
  auto* record = reinterpret_cast<site_site_record*>(state.map + offset);
  *record = {{static_cast<uint32_t>(size), site_record_site},
             file,
             line,
             {0, 0, 0},
             static_cast<uint32_t>(length),
             0};
  memcpy(record + 1, command, length);
  publish(size);
  state.slots[k] = {hash, static_cast<uint32_t>(offset / 8)};
  ++state.slot_count;
  return record->counts;
}

// In a forked child: the mapping and the ids are the parent's file's.
// The child forgets them and makes a file of its own at its first site.
void leave_parent_file() {
  munmap(state.map, state.map_size);
  state.map = nullptr;
  state.map_size = 0;
  free(state.file);
  state.file = nullptr;
  state.full = 0;
  state.next_id = 0;
  if (state.slots != nullptr) memset(state.slots, 0, state.slot_capacity * sizeof(site_slot));
  state.slot_count = 0;
  for (size_t i = 0; i < state.name_capacity; ++i) state.names[i].id = -1;
  state.inherited = 0;
}

void note_fork() { state.inherited = state.map != nullptr; }

// The loadable's memory goes back when bash unloads it (and at the exit).
[[gnu::destructor]] void release_at_unload() { stop_site_counting(); }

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
  if (!fork_handler_set && pthread_atfork(nullptr, nullptr, note_fork) == 0) fork_handler_set = 1;
  state.directory = strdup(settings.directory);
  state.start_directory = settings.start_directory != nullptr ? strdup(settings.start_directory) : nullptr;
  if (state.directory == nullptr ||
      (settings.start_directory != nullptr && state.start_directory == nullptr) ||
      read_rules(settings.paths) != 0) {
    stop_site_counting();
    return -1;
  }
  state.on = 1;
  return 0;
}

int site_counting_on() { return state.on; }

int count_site(const char* source, long line, const char* command, site_outcome outcome,
               const char* directory) {
  if (!state.on) return 0;
  int saved_errno = errno;
  if (state.inherited) leave_parent_file();
  named_file* f = file_named(source != nullptr ? source : "", directory);
  int counted = -1;
  // Compared unsigned and wide: where a long has 32 bits, UINT32_MAX as a
  // long is -1 and every line would lie beyond it.
  if (f != nullptr &&
      (f->path == nullptr || line < 0 || static_cast<unsigned long long>(line) > UINT32_MAX)) {
    counted = 0;
  } else if (f != nullptr && !state.broken) {
    uint64_t* counts = site_counts(f, line, command != nullptr ? command : "");
    if (counts != nullptr) {
      __atomic_store_n(&counts[outcome], counts[outcome] + 1, __ATOMIC_RELAXED);
      counted = 1;
    }
  }
  errno = saved_errno;
  return counted;
}

void stop_site_counting() {
  if (state.map != nullptr) munmap(state.map, state.map_size);
  for (size_t i = 0; i < state.name_capacity; ++i) {
    free(state.names[i].key);
    free(state.names[i].path);
  }
  for (size_t i = 0; i < state.rule_count; ++i) free(state.rules[i].path);
  free(state.names);
  free(state.slots);
  free(state.rules);
  free(state.file);
  free(state.directory);
  free(state.start_directory);
  state = table{};
}

const char* site_file_path() { return state.file; }
