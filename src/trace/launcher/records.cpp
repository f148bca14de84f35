// cond-trace's writing of the records (records.h).
#include "trace/launcher/records.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "trace/shared/record_ring.h"

namespace {

// Naps without a record before the reader sleeps until a writer wakes it.
const int naps_before_sleep = 25;

struct records_writer {
  trace_run* run;
  int destination;
  int stop;     // set by the launcher's main thread
  int limited;  // a regular file under the launcher's own file-size limit
  rlim_t limit;
  pthread_t thread;
  ring_reader reader;
};
records_writer state = {};

void count_lost(uint64_t n) {
  if (n == 0) return;
  run_counts lost = {};
  lost.lost = n;
  add_run_counts(state.run, lost);
}

// How many of the records taken fit whole under the file-size limit.
size_t records_that_fit(const ring_reader& r) {
  if (!state.limited) return r.count;
  struct stat record;
  if (fstat(state.destination, &record) != 0 || record.st_size < 0 ||
      static_cast<rlim_t>(record.st_size) >= state.limit)
    return 0;
  const auto room = static_cast<size_t>(state.limit - static_cast<rlim_t>(record.st_size));
  size_t n = 0;
  while (n < r.count && r.ends[n] <= room) ++n;
  return n;
}

// The records taken, written in one go where the destination takes it;
// those not written whole are lost.
void write_taken() {
  const ring_reader& r = state.reader;
  if (r.count == 0) return;
  const size_t fit = records_that_fit(r);
  const size_t bytes = fit > 0 ? r.ends[fit - 1] : 0;
  size_t written = 0;
  while (written < bytes) {
    ssize_t n = write(state.destination, r.records + written, bytes - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  size_t whole = 0;
  while (whole < r.count && r.ends[whole] <= written) ++whole;
  count_lost(r.count - whole);
}

// 1 when any record was taken (and then written), else 0.
int take_and_write() {
  if (ring_take(state.run, &state.reader) == 0) return 0;
  write_taken();
  ring_written(state.run, &state.reader);
  return 1;
}

void* write_records(void* /*unused*/) {
  int idle = 0;
  while (__atomic_load_n(&state.stop, __ATOMIC_SEQ_CST) == 0) {
    const int took = take_and_write();
    if (took) idle = 0;
    ring_wait(state.run, !took && ++idle > naps_before_sleep, &state.stop);
  }
  take_and_write();
  ring_close(state.run);
  take_and_write();  // what was published before the ring closed
  count_lost(state.reader.dropped + static_cast<uint64_t>(ring_left_by_the_dead(state.run)));
  release_ring_reader(&state.reader);
  return nullptr;
}

}  // namespace

int start_records(trace_run* run, int destination) {
  state = {};
  state.run = run;
  state.destination = destination;
  struct rlimit limit;
  struct stat record;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      fstat(destination, &record) == 0 && S_ISREG(record.st_mode)) {
    state.limited = 1;
    state.limit = limit.rlim_cur;
  }
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int error = pthread_create(&state.thread, nullptr, write_records, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

void finish_records() {
  __atomic_store_n(&state.stop, 1, __ATOMIC_SEQ_CST);
  ring_wake_reader(state.run);
  pthread_join(state.thread, nullptr);
}
