// The caches of one bash's counting of test sites (site_cache.h): open
// addressing, each table kept at most half full and widened twofold.
#include "trace/loadable/site_cache.h"

#include <stdlib.h>
#include <string.h>

#include "base/fnv.h"
#include "trace/loadable/file_rules.h"
#include "trace/shared/source_paths.h"

namespace {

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

struct caches {
  site_space* space;
  char* start_directory;
  named_file* names;
  size_t name_capacity;
  size_t name_count;
  site_slot* slots;
  size_t slot_capacity;
  size_t slot_count;
};

caches state;

// The file the shell names; functions imported from the environment have
// none.
char* file_of_name(const char* name) {
  if (strcmp(name, "environment") == 0) return nullptr;
  return source_file_path(name, state.start_directory);
}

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

}  // namespace

int start_site_cache(site_space* space, const char* start_directory) {
  drop_site_cache();
  state.space = space;
  state.start_directory = start_directory != nullptr ? strdup(start_directory) : nullptr;
  return start_directory != nullptr && state.start_directory == nullptr ? -1 : 0;
}

site_space* cached_space() { return state.space; }

named_file* file_named(const char* name, const char* directory) {
  if (name[0] == '/' || directory == nullptr) directory = "";
  size_t a = strlen(directory) + 1;
  size_t b = strlen(name) + 1;
  uint32_t hash = fnv_bytes(fnv_bytes(fnv_start, directory, a), name, b);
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

named_file* counting_file(const char* source, const char* directory, int* failed) {
  if (source == nullptr || *source == '\0') return nullptr;
  named_file* f = file_named(source, directory);
  if (f == nullptr) *failed = 1;
  return f != nullptr && f->path != nullptr ? f : nullptr;
}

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

void drop_site_cache() {
  for (size_t i = 0; i < state.name_capacity; ++i) {
    free(state.names[i].key);
    free(state.names[i].path);
  }
  free(state.names);
  free(state.slots);
  free(state.start_directory);
  state = caches{};
}
