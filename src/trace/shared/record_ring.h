// The ring through which the records of every bash of a run reach the
// launcher, in the run's shared block (trace_run.h): many writers, one
// reader.
//
// A writer holds the ring's lock, a robust process-shared mutex, while it
// copies a record in as frames (a part of the record's bytes, then its
// end), and publishes them by a release store of the head behind them.
// The head's lowest bit is set while a record is open, so that the next
// writer to take the lock from a writer killed halfway (the lock then says
// its owner died) knows that a record was cut short: it tells the reader to
// drop that record's parts and counts it as lost. The reader keeps a
// record's parts to itself until its end has come, so no record is written
// torn, and a record longer than the ring goes through in parts.
//
// Neither side makes a system call while the other keeps up. The reader
// naps between its rounds while records come and sleeps once none have
// come for a while; a writer wakes it only when it sleeps, when the ring is
// half full, or when it waits itself. A writer waits for room when the ring
// is full, and, where the run says so (wait_written), until the reader has
// written its record; it waits on a futex with a timeout, and when the
// launcher turns out to be dead (run_lives), the ring is closed: from then
// on writers write nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct trace_run;

enum : uint32_t { frame_part = 1, frame_end = 2, frame_drop = 3 };

// A frame's header; behind it `size` bytes, padded to 8. A record's last
// part, when it is not published yet, becomes its end frame itself.
struct ring_frame {
  uint32_t size;
  uint32_t kind;
};

enum : uint32_t { reader_awake, reader_napping, reader_asleep };

struct record_ring {
  alignas(16) unsigned char lock[64];  // the writers' robust mutex
  alignas(8) uint64_t head;            // bytes published; bit 0: a record is open
  alignas(8) uint64_t tail;            // bytes the reader has taken
  alignas(8) uint64_t done;            // end of the records the reader has written (or lost)
  uint32_t reader;                     // futex: reader_* above
  uint32_t progress;                   // futex: changes whenever tail or done moves
  uint32_t waiting;                    // writers waiting on progress
  uint32_t closed;                     // 1: no reader any more
  uint32_t size;                       // bytes of the ring: a power of two
  uint32_t bytes;                      // their offset in the block
};

// Both sides: the ring's state in a new block (the lock made).
int make_ring(trace_run* run, uint32_t bytes, uint32_t size);

// The writer's side, in a traced bash: one record at a time.
struct ring_writer {
  trace_run* run;
  uint64_t at;         // where the next frame goes
  uint64_t published;  // up to where the frames are published
  uint64_t last_part;  // where the last part's frame starts, when one was written
  int open;            // the lock is held
  int parts;           // parts written
};

// The lock taken for a record: 0, or -1 when the ring is closed (or its
// lock cannot be had).
int ring_begin(ring_writer* w, trace_run* run);
// The bytes as a part of the record, waiting for room as needed: 0, or -1
// when the ring closed meanwhile (the record is then given up).
int ring_put(ring_writer* w, const char* bytes, size_t n);
// The record ends (and, under wait_written, is written): 0 or -1.
int ring_end(ring_writer* w);
// The record is dropped: the reader forgets its parts.
void ring_drop(ring_writer* w);

// The reader's side, in the launcher: the records taken whole, in order.
struct ring_reader {
  char* records;        // whole records, one after another, and behind them
  size_t used;          // (this many bytes in) the parts of the record not yet ended
  size_t partial_used;  // (this many)
  size_t capacity;
  size_t* ends;  // the end of each whole record in records
  size_t count, ends_capacity;
  uint64_t last_end;  // the ring's position behind the last record ended or dropped
  uint64_t dropped;   // records the reader had no memory for
  int failed;         // the open record lost a part for want of memory
};

// Takes every frame published: 1 when it took any, else 0.
int ring_take(trace_run* run, ring_reader* r);
// The records taken so far have been written (or lost): writers waiting
// for them go on. The reader's records are then emptied.
void ring_written(trace_run* run, ring_reader* r);
// Waits for frames: a nap (a few milliseconds) or, when asleep, until a
// writer wakes it; not at all once *stop is set (ring_wake_reader).
void ring_wait(trace_run* run, int asleep, const int* stop);
// Wakes the reader, whose *stop has just been set.
void ring_wake_reader(trace_run* run);
// No record is taken from now on.
void ring_close(trace_run* run);
// After the last take: 1 when a record was left open by a writer that died
// holding the lock (it is lost), else 0.
int ring_left_by_the_dead(trace_run* run);
void release_ring_reader(ring_reader* r);
