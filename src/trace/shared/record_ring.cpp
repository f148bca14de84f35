// The ring of the run's records (record_ring.h).
#include "trace/shared/record_ring.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "trace/shared/trace_run.h"

namespace {

const long room_wait_ms = 100;  // a writer's wait before it asks whether the launcher lives
const long nap_ms = 2;          // the reader's nap while records come

pthread_mutex_t* lock_of(record_ring& ring) { return reinterpret_cast<pthread_mutex_t*>(ring.lock); }

uint64_t padded(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// The largest part of a record in one frame: half the ring, so that a
// frame never waits for room that the ring cannot have.
uint64_t largest_part(const record_ring& ring) { return ring.size / 2 - sizeof(ring_frame); }

void copy_in(trace_run* run, uint64_t position, const void* from, size_t n) {
  if (n == 0) return;
  const record_ring& ring = run->ring;
  char* bytes = run_part(run, ring.bytes);
  size_t at = position & (ring.size - 1);
  size_t first = n < ring.size - at ? n : ring.size - at;
  memcpy(bytes + at, from, first);
  memcpy(bytes, static_cast<const char*>(from) + first, n - first);
}

void copy_out(trace_run* run, uint64_t position, void* to, size_t n) {
  const record_ring& ring = run->ring;
  const char* bytes = run_part(run, ring.bytes);
  size_t at = position & (ring.size - 1);
  size_t first = n < ring.size - at ? n : ring.size - at;
  memcpy(to, bytes + at, first);
  memcpy(static_cast<char*>(to) + first, bytes, n - first);
}

int is_closed(const trace_run* run) { return __atomic_load_n(&run->ring.closed, __ATOMIC_SEQ_CST) != 0; }

// The frames up to the writer's position are published; the record stays
// open unless it has ended.
void publish(ring_writer* w, int open) {
  __atomic_store_n(&w->run->ring.head, w->at | static_cast<uint64_t>(open != 0), __ATOMIC_SEQ_CST);
  w->published = w->at;
}

// The reader is woken when it sleeps, and also from a nap when it is
// urgent: a writer waits, or the ring fills.
void nudge_reader(trace_run* run, int urgent) {
  uint32_t* state = &run->ring.reader;
  uint32_t seen = __atomic_load_n(state, __ATOMIC_SEQ_CST);
  if (seen == reader_awake || (seen == reader_napping && !urgent)) return;
  if (__atomic_compare_exchange_n(state, &seen, reader_awake, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
    futex_wake(state, 1);
}

void move_on(trace_run* run) {
  __atomic_add_fetch(&run->ring.progress, 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&run->ring.waiting, __ATOMIC_SEQ_CST) > 0) futex_wake(&run->ring.progress, INT32_MAX);
}

int has_room(const ring_writer* w, uint64_t n) {
  return w->at + n - __atomic_load_n(&w->run->ring.tail, __ATOMIC_SEQ_CST) <= w->run->ring.size;
}

int is_written(const ring_writer* w, uint64_t n) {
  return __atomic_load_n(&w->run->ring.done, __ATOMIC_SEQ_CST) >= n;
}

// Waits until ready(w, n) holds: 0, or -1 once the ring is closed (the
// launcher ended, or was found dead while nothing moved).
int wait_until(ring_writer* w, int (*ready)(const ring_writer*, uint64_t), uint64_t n) {
  record_ring& ring = w->run->ring;
  while (!ready(w, n)) {
    if (is_closed(w->run)) return -1;
    nudge_reader(w->run, 1);
    __atomic_add_fetch(&ring.waiting, 1, __ATOMIC_SEQ_CST);
    uint32_t seen = __atomic_load_n(&ring.progress, __ATOMIC_SEQ_CST);
    int now = ready(w, n) || is_closed(w->run);
    if (!now) futex_wait(&ring.progress, seen, room_wait_ms);
    __atomic_sub_fetch(&ring.waiting, 1, __ATOMIC_SEQ_CST);
    if (!now && __atomic_load_n(&ring.progress, __ATOMIC_SEQ_CST) == seen && !ready(w, n) &&
        !run_lives(w->run))
      return -1;
  }
  return 0;
}

// One frame at the writer's position, room waited for (the frames before
// it published meanwhile, so that the reader can take them).
int put_frame(ring_writer* w, uint32_t kind, const char* bytes, size_t n) {
  const uint64_t size = sizeof(ring_frame) + padded(n);
  if (!has_room(w, size)) {
    publish(w, 1);
    if (wait_until(w, has_room, size) != 0) return -1;
  }
  const ring_frame frame = {static_cast<uint32_t>(n), kind};
  if (kind == frame_part) {
    w->last_part = w->at;
    ++w->parts;
  }
  copy_in(w->run, w->at, &frame, sizeof frame);
  copy_in(w->run, w->at + sizeof frame, bytes, n);
  w->at += size;
  return 0;
}

void unlock(ring_writer* w) {
  w->open = 0;
  pthread_mutex_unlock(lock_of(w->run->ring));
}

// The bytes of the record being read go behind the whole ones.
int keep_bytes(trace_run* run, ring_reader* r, uint64_t position, size_t n) {
  size_t needed = r->used + r->partial_used + n;
  if (needed > r->capacity) {
    size_t capacity = r->capacity == 0 ? 65536 : r->capacity;
    while (capacity < needed) capacity *= 2;
    auto* wider = static_cast<char*>(realloc(r->records, capacity));
    if (wider == nullptr) return -1;
    r->records = wider;
    r->capacity = capacity;
  }
  copy_out(run, position, r->records + r->used + r->partial_used, n);
  r->partial_used += n;
  return 0;
}

int note_end(ring_reader* r) {
  if (r->count == r->ends_capacity) {
    size_t capacity = r->ends_capacity == 0 ? 256 : r->ends_capacity * 2;
    auto* wider = static_cast<size_t*>(realloc(r->ends, capacity * sizeof(size_t)));
    if (wider == nullptr) return -1;
    r->ends = wider;
    r->ends_capacity = capacity;
  }
  r->used += r->partial_used;
  r->partial_used = 0;
  r->ends[r->count++] = r->used;
  return 0;
}

}  // namespace

int make_ring(trace_run* run, uint32_t bytes, uint32_t size) {
  record_ring& ring = run->ring;
  ring.bytes = bytes;
  ring.size = size;
  return make_shared_lock(ring.lock);
}

int ring_begin(ring_writer* w, trace_run* run) {
  *w = {run, 0, 0, 0, 0, 0};
  if (is_closed(run)) return -1;
  record_ring& ring = run->ring;
  int locked = pthread_mutex_lock(lock_of(ring));
  if (locked != 0 && locked != EOWNERDEAD) return -1;
  w->open = 1;
  const uint64_t head = __atomic_load_n(&ring.head, __ATOMIC_SEQ_CST);
  w->at = head & ~uint64_t{1};
  if (locked == EOWNERDEAD) {
    // The last owner died. A record it left open is dropped, and lost.
    if ((head & 1) != 0) {
      run_counts lost = {};
      lost.lost = 1;
      add_run_counts(run, lost);
      if (put_frame(w, frame_drop, nullptr, 0) == 0) publish(w, 0);
    }
    pthread_mutex_consistent(lock_of(ring));
  }
  // The record is open: only a writer that takes the lock after this one
  // reads the mark, and the lock orders that.
  __atomic_store_n(&ring.head, w->at | 1, __ATOMIC_RELAXED);
  w->published = w->at;
  return 0;
}

int ring_put(ring_writer* w, const char* bytes, size_t n) {
  const uint64_t most = largest_part(w->run->ring);
  while (n > 0) {
    size_t part = n < most ? n : static_cast<size_t>(most);
    if (put_frame(w, frame_part, bytes, part) != 0) return -1;
    bytes += part;
    n -= part;
  }
  return 0;
}

int ring_end(ring_writer* w) {
  if (w->parts > 0 && w->last_part >= w->published) {
    // The last part is the end: its kind changes in place, unseen.
    const uint32_t kind = frame_end;
    copy_in(w->run, w->last_part + offsetof(ring_frame, kind), &kind, sizeof kind);
  } else if (put_frame(w, frame_end, nullptr, 0) != 0) {
    ring_drop(w);
    return -1;
  }
  publish(w, 0);
  const uint64_t end = w->at;
  trace_run* run = w->run;
  unlock(w);
  const int wait = (run->flags & wait_written) != 0;
  const uint64_t filled = end - __atomic_load_n(&run->ring.tail, __ATOMIC_SEQ_CST);
  nudge_reader(run, wait || filled > run->ring.size / 2);
  return wait ? wait_until(w, is_written, end) : 0;
}

void ring_drop(ring_writer* w) {
  if (!w->open) return;
  if (put_frame(w, frame_drop, nullptr, 0) == 0) publish(w, 0);
  unlock(w);
}

int ring_take(trace_run* run, ring_reader* r) {
  record_ring& ring = run->ring;
  const uint64_t head = __atomic_load_n(&ring.head, __ATOMIC_ACQUIRE) & ~uint64_t{1};
  uint64_t tail = __atomic_load_n(&ring.tail, __ATOMIC_RELAXED);
  if (tail == head) return 0;
  while (tail < head) {
    ring_frame frame;
    copy_out(run, tail, &frame, sizeof frame);
    const uint64_t size = sizeof frame + padded(frame.size);
    if (frame.size > largest_part(ring) || size > head - tail ||
        (frame.kind != frame_part && frame.kind != frame_end && frame.kind != frame_drop)) {
      // Not a frame that a writer makes: what follows cannot be read.
      r->partial_used = 0;
      r->failed = 0;
      tail = head;
      r->last_end = head;
      break;
    }
    if (frame.kind == frame_part && !r->failed && keep_bytes(run, r, tail + sizeof frame, frame.size) != 0)
      r->failed = 1;
    tail += size;
    if (frame.kind == frame_end && frame.size > 0 && !r->failed &&
        keep_bytes(run, r, tail - size + sizeof frame, frame.size) != 0)
      r->failed = 1;
    if (frame.kind == frame_part) continue;
    if (frame.kind == frame_end && !r->failed && note_end(r) == 0) {
      r->last_end = tail;
      continue;
    }
    if (frame.kind == frame_end) ++r->dropped;
    r->partial_used = 0;
    r->failed = 0;
    r->last_end = tail;
  }
  __atomic_store_n(&ring.tail, tail, __ATOMIC_SEQ_CST);
  move_on(run);
  return 1;
}

void ring_written(trace_run* run, ring_reader* r) {
  if (r->partial_used > 0) memmove(r->records, r->records + r->used, r->partial_used);
  r->used = 0;
  r->count = 0;
  record_ring& ring = run->ring;
  if (__atomic_load_n(&ring.done, __ATOMIC_RELAXED) == r->last_end) return;
  __atomic_store_n(&ring.done, r->last_end, __ATOMIC_SEQ_CST);
  move_on(run);
}

void ring_wait(trace_run* run, int asleep, const int* stop) {
  record_ring& ring = run->ring;
  const uint32_t state = asleep ? reader_asleep : reader_napping;
  __atomic_store_n(&ring.reader, state, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(stop, __ATOMIC_SEQ_CST) == 0 &&
      (__atomic_load_n(&ring.head, __ATOMIC_SEQ_CST) & ~uint64_t{1}) ==
          __atomic_load_n(&ring.tail, __ATOMIC_RELAXED))
    futex_wait(&ring.reader, state, asleep ? -1 : nap_ms);
  __atomic_store_n(&ring.reader, reader_awake, __ATOMIC_SEQ_CST);
}

void ring_wake_reader(trace_run* run) {
  __atomic_store_n(&run->ring.reader, reader_awake, __ATOMIC_SEQ_CST);
  futex_wake(&run->ring.reader, 1);
}

void ring_close(trace_run* run) {
  __atomic_store_n(&run->ring.closed, 1, __ATOMIC_SEQ_CST);
  __atomic_add_fetch(&run->ring.progress, 1, __ATOMIC_SEQ_CST);
  futex_wake(&run->ring.progress, INT32_MAX);
}

int ring_left_by_the_dead(trace_run* run) {
  record_ring& ring = run->ring;
  if ((__atomic_load_n(&ring.head, __ATOMIC_SEQ_CST) & 1) == 0) return 0;
  int locked = pthread_mutex_trylock(lock_of(ring));
  if (locked != 0 && locked != EOWNERDEAD) return 0;  // a writer that lives still writes
  int dead = locked == EOWNERDEAD;
  if (dead) {
    __atomic_and_fetch(&ring.head, ~uint64_t{1}, __ATOMIC_SEQ_CST);
    pthread_mutex_consistent(lock_of(ring));
  }
  pthread_mutex_unlock(lock_of(ring));
  return dead;
}

void release_ring_reader(ring_reader* r) {
  free(r->records);
  free(r->ends);
  *r = ring_reader{};
}
