// The run's table of test sites (shared_sites.h).
#include "trace/shared/shared_sites.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/fnv.h"

namespace {

const char* path_of(const shared_site* entry) { return reinterpret_cast<const char*>(entry + 1); }

const char* text_of(const shared_site* entry) { return path_of(entry) + entry->path_length + 1; }

// The entry at the offset, whole, or null.
shared_site* entry_at(site_space* space, uint64_t offset) {
  const auto* entry = reinterpret_cast<const shared_site*>(site_bytes(space, offset, sizeof(shared_site)));
  if (entry == nullptr) return nullptr;
  uint64_t size = shared_site_size(entry->path_length, entry->text_length);
  return reinterpret_cast<shared_site*>(site_bytes(space, offset, size));
}

int is_entry(const shared_site* entry, const entry_key& key) {
  return entry->hash == key.hash && entry->line == key.line && entry->kind == key.kind &&
         entry->origin == key.origin && entry->path_length == key.path_length &&
         entry->text_length == key.text_length && memcmp(path_of(entry), key.path, key.path_length) == 0 &&
         memcmp(text_of(entry), key.text, key.text_length) == 0;
}

// The entry among the bucket's entries from `from` up to (not including)
// `until`: its offset, or 0.
uint64_t find_in_chain(site_space* space, uint32_t from, uint32_t until, const entry_key& key) {
  for (uint32_t at = from; at != 0 && at != until;) {
    const shared_site* entry = entry_at(space, uint64_t{at} * 8);
    if (entry == nullptr) return 0;
    if (is_entry(entry, key)) return uint64_t{at} * 8;
    at = __atomic_load_n(&entry->next, __ATOMIC_ACQUIRE);
  }
  return 0;
}

uint32_t site_hash(uint32_t path_hash, uint32_t line, const char* text, size_t length) {
  return fnv_bytes(fnv_bytes(path_hash, &line, sizeof line), text, length);
}

}  // namespace

uint32_t site_path_hash(const char* path, size_t length) { return fnv_bytes(fnv_start, path, length); }

// A file's site hashes as it always has: the site table's lookups of the
// last site take it from the path's hash alone.
uint32_t entry_hash(const entry_key& key, uint32_t path_hash) {
  uint32_t hash = site_hash(path_hash, key.line, key.text, key.text_length);
  if (key.kind == entry_site && key.origin == 0) return hash;
  hash = fnv_bytes(hash, &key.kind, sizeof key.kind);
  return fnv_bytes(hash, &key.origin, sizeof key.origin);
}

char* site_bytes(site_space* space, uint64_t offset, uint64_t n) {
  const uint64_t limit = space->head->arena_size;
  if (offset > limit || n > limit - offset) return nullptr;
  if (offset + n > space->mapped) {
    // Widened to twice its size or what the bytes need, whichever is more,
    // in whole pages; moved where the address space has no room in place.
    const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t wanted = space->mapped * 2 > offset + n ? space->mapped * 2 : offset + n;
    wanted = (wanted + page - 1) / page * page;
    if (wanted > limit) wanted = limit;
    void* wider = mremap(space->arena, space->mapped, static_cast<size_t>(wanted), MREMAP_MAYMOVE);
    if (wider == MAP_FAILED) return nullptr;
    space->arena = static_cast<char*>(wider);
    space->mapped = static_cast<size_t>(wanted);
  }
  return space->arena + offset;
}

uint64_t shared_entry_of(site_space* space, const entry_key& key) {
  uint32_t* bucket = &space->buckets[key.hash & (space->head->bucket_count - 1)];
  uint32_t first = __atomic_load_n(bucket, __ATOMIC_ACQUIRE);
  uint64_t found = find_in_chain(space, first, 0, key);
  if (found != 0) return found;
  const uint64_t size = shared_site_size(key.path_length, key.text_length);
  // A full arena stays full: no more of it is taken in vain.
  const uint64_t taken = __atomic_load_n(&space->head->used, __ATOMIC_RELAXED);
  if (size > UINT32_MAX || taken > space->head->arena_size || size > space->head->arena_size - taken)
    return 0;
  const uint64_t offset = __atomic_fetch_add(&space->head->used, size, __ATOMIC_RELAXED);
  // An offset past what a bucket's head can name is as full as the end.
  if (offset / 8 > UINT32_MAX - size) return 0;
  auto* entry = reinterpret_cast<shared_site*>(site_bytes(space, offset, size));
  if (entry == nullptr) return 0;
  *entry = {{},
            0,
            key.hash,
            key.line,
            static_cast<uint32_t>(key.path_length),
            static_cast<uint32_t>(key.text_length),
            key.origin,
            key.kind,
            0};
  char* bytes = reinterpret_cast<char*>(entry + 1);
  memcpy(bytes, key.path, key.path_length);
  bytes[key.path_length] = '\0';
  memcpy(bytes + key.path_length + 1, key.text, key.text_length);
  bytes[key.path_length + 1 + key.text_length] = '\0';
  const auto mine = static_cast<uint32_t>(offset / 8);
  for (;;) {
    __atomic_store_n(&entry->next, first, __ATOMIC_RELAXED);
    uint32_t seen = first;
    if (__atomic_compare_exchange_n(bucket, &first, mine, 0, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE))
      return offset;
    // Another process published first: the same entry among its new ones
    // is the one to use; this entry stays unused.
    found = find_in_chain(space, first, seen, key);
    if (found != 0) return found;
  }
}

uint64_t* shared_site_counts(const site_space* space, uint64_t offset) {
  return reinterpret_cast<shared_site*>(space->arena + offset)->counts;
}
