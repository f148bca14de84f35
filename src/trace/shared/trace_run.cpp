// The run's shared block (trace_run.h).
#include "trace/shared/trace_run.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/decimal.h"
#include "base/text.h"
#include "trace/shared/fork_places.h"

const char run_magic[8] = {'c', 'o', 'n', 'd', 't', 'r', 'c', '4'};

static_assert(sizeof(pthread_mutex_t) <= sizeof(trace_run::life), "the life lock fits its room");
static_assert(sizeof(pthread_mutex_t) <= sizeof(record_ring::lock), "the ring's lock fits its room");
static_assert(__atomic_always_lock_free(sizeof(uint64_t), nullptr),
              "64-bit atomics in shared memory work without a lock of the process's own");

namespace {

const uint32_t bucket_count = 8192;
// The ring and the most the sites' arena may take: smaller where addresses
// have 32 bits, whose space every bash of the run shares with its own heap.
const uint32_t default_ring_size = sizeof(void*) >= 8 ? 1U << 20 : 1U << 18;
const uint64_t default_arena_size = sizeof(void*) >= 8 ? uint64_t{1} << 30 : uint64_t{32} << 20;
// The part of the arena that a bash maps when it attaches, at least.
const uint64_t first_arena_window = uint64_t{256} * 1024;

uint64_t page_size() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

uint64_t rounded_up(uint64_t n, uint64_t to) { return (n + to - 1) / to * to; }

pthread_mutex_t* life_of(trace_run* run) { return reinterpret_cast<pthread_mutex_t*>(run->life); }

// Copies text behind the header at *at; returns its offset.
uint32_t place_string(trace_run* run, uint32_t* at, const char* text) {
  uint32_t offset = *at;
  size_t n = strlen(text) + 1;
  memcpy(reinterpret_cast<char*>(run) + offset, text, n);
  *at += static_cast<uint32_t>(n);
  return offset;
}

// A decimal number of the handle, up to the separator; -1 when there is none.
long read_number(const char** text, char separator) {
  uint64_t n = 0;
  const char* p = read_decimal(*text, nullptr, 999999999, &n);
  if (p == nullptr || *p != separator) return -1;
  *text = separator != '\0' ? p + 1 : p;
  return static_cast<long>(n);
}

// The launcher's life lock, held by the calling thread until it ends.
int hold_life(trace_run* run) {
  return make_shared_lock(run->life) == 0 && pthread_mutex_lock(life_of(run)) == 0 ? 0 : -1;
}

// The memory file is under the file-size limit as any file is (beyond it
// ftruncate would fail and raise SIGXFSZ). The script starts with the
// limits cond-trace was given, so the launcher may size its own file up to
// the hard limit: the soft one is raised to it for the sizing alone.
struct size_limit {
  int raised;
  struct rlimit given;
};

// The most bytes the memory file may have now; the soft limit raised.
uint64_t widen_size_limit(size_limit* limit) {
  limit->raised = 0;
  if (getrlimit(RLIMIT_FSIZE, &limit->given) != 0) return UINT64_MAX;
  struct rlimit wide = limit->given;
  wide.rlim_cur = wide.rlim_max;
  if (limit->given.rlim_cur != wide.rlim_max && setrlimit(RLIMIT_FSIZE, &wide) == 0) limit->raised = 1;
  const rlim_t most = limit->raised ? wide.rlim_cur : limit->given.rlim_cur;
  return most == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(most);
}

void restore_size_limit(const size_limit& limit) {
  if (limit.raised) setrlimit(RLIMIT_FSIZE, &limit.given);
}

// The arena's size, within the most the memory file may have.
int fit_arena(uint64_t fixed, uint64_t most, uint64_t* arena) {
  if (most < fixed) return -1;
  const uint64_t room = (most - fixed) / page_size() * page_size();
  if (*arena > room) *arena = room;
  return 0;
}

// The memory file of the launcher's handle, opened through /proc. Where
// every descriptor under the soft limit is taken and the hard one leaves
// room, the soft limit is raised for this one open and set back at once.
int open_block(long pid, long fd) {
  char path[64];
  char room[decimal_room];
  char* end = stpcpy(stpcpy(path, "/proc/"), decimal_text(static_cast<unsigned long>(pid), room));
  stpcpy(stpcpy(end, "/fd/"), decimal_text(static_cast<unsigned long>(fd), room));
  int descriptor = open(path, O_RDWR | O_CLOEXEC);
  struct rlimit limit;
  if (descriptor >= 0 || errno != EMFILE || getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur >= limit.rlim_max)
    return descriptor;
  struct rlimit raised = limit;
  raised.rlim_cur = limit.rlim_cur + 1;
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) return -1;
  descriptor = open(path, O_RDWR | O_CLOEXEC);
  setrlimit(RLIMIT_NOFILE, &limit);
  return descriptor;
}

void no_sites(site_space* space) { *space = {nullptr, nullptr, nullptr, 0}; }

// The view of the run's table with `mapped` bytes of its arena at `arena`.
void sites_at(trace_run* run, char* arena, uint64_t mapped, site_space* space) {
  *space = {&run->sites, reinterpret_cast<uint32_t*>(run_part(run, run->sites.buckets)), arena,
            static_cast<size_t>(mapped)};
}

// The arena's first bytes mapped: those taken so far and some more.
int map_arena(int descriptor, trace_run* run, uint64_t bytes, site_space* space) {
  no_sites(space);
  const uint64_t size = run->sites.arena_size;
  if (size == 0) return 0;
  uint64_t window = rounded_up(bytes, page_size());
  if (window > size) window = size;
  void* arena = mmap(nullptr, static_cast<size_t>(window), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor,
                     static_cast<off_t>(run->sites.arena));
  if (arena == MAP_FAILED) return -1;
  sites_at(run, static_cast<char*>(arena), window, space);
  return 0;
}

// Whether the mapped block is the run of the handle: the launcher's
// process and layout, a fixed part of the size named and an arena that
// reaches the end of the file.
int is_named_run(const trace_run* run, long pid, uint64_t size, uint64_t file_size) {
  return memcmp(run->magic, run_magic, sizeof run_magic) == 0 && run->launcher == pid && run->size == size &&
         run->sites.arena == size && file_size == run->sites.arena + run->sites.arena_size;
}

}  // namespace

trace_run* make_run(const run_settings& settings, int* descriptor) {
  const char* coverage_paths = settings.coverage_paths != nullptr ? settings.coverage_paths : "";
  size_t strings = strlen(coverage_paths) + 2;
  for (int i = 0; i < settings.under_count; ++i) strings += strlen(settings.under[i]) + 1;
  const uint64_t ring_size = settings.ring_size != 0 ? settings.ring_size : default_ring_size;
  const uint64_t ring = rounded_up(sizeof(trace_run) + strings, page_size());
  const uint64_t buckets = ring + ring_size;
  const uint64_t forks = rounded_up(buckets + uint64_t{bucket_count} * sizeof(uint32_t), 8);
  const uint64_t fork_bytes = settings.coverage_paths != nullptr ? fork_place_count * sizeof(fork_place) : 0;
  const uint64_t fixed = rounded_up(forks + fork_bytes, page_size());
  uint64_t arena = settings.coverage_paths == nullptr ? 0
                   : settings.arena_size != 0         ? settings.arena_size
                                                      : default_arena_size;
  if (fixed > UINT32_MAX || (ring_size & (ring_size - 1)) != 0 || ring_size < 4096) {
    errno = EINVAL;
    return nullptr;
  }
  size_limit limit;
  if (fit_arena(fixed, widen_size_limit(&limit), &arena) != 0) {
    restore_size_limit(limit);
    errno = EFBIG;
    return nullptr;
  }
  int fd = memfd_create("cond-trace", MFD_CLOEXEC);
  int sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(fixed + arena)) == 0;
  restore_size_limit(limit);
  if (fd < 0) return nullptr;
  void* block = MAP_FAILED;
  if (sized) block = mmap(nullptr, static_cast<size_t>(fixed), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  auto* run = static_cast<trace_run*>(block);
  if (block == MAP_FAILED ||
      make_ring(run, static_cast<uint32_t>(ring), static_cast<uint32_t>(ring_size)) != 0 ||
      hold_life(run) != 0) {
    int error = errno;
    if (block != MAP_FAILED) munmap(block, static_cast<size_t>(fixed));
    close(fd);
    errno = error;
    return nullptr;
  }
  memcpy(run->magic, run_magic, sizeof run_magic);
  run->size = static_cast<uint32_t>(fixed);
  run->launcher = static_cast<int32_t>(getpid());
  run->flags = settings.flags;
  run->only = settings.only;
  uint32_t at = sizeof(trace_run);
  run->under = at;
  run->under_count = static_cast<uint32_t>(settings.under_count);
  for (int i = 0; i < settings.under_count; ++i) place_string(run, &at, settings.under[i]);
  place_string(run, &at, "");
  run->coverage_paths = place_string(run, &at, coverage_paths);
  run->fork_places = fork_bytes > 0 ? static_cast<uint32_t>(forks) : 0;
  run->sites = {static_cast<uint32_t>(buckets), bucket_count, fixed, arena, 8};
  *descriptor = fd;
  return run;
}

int make_shared_lock(unsigned char* room) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return -1;
  int made = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
             pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
             pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(room), &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made ? 0 : -1;
}

fork_place* run_fork_places(trace_run* run) {
  return run->fork_places != 0 ? reinterpret_cast<fork_place*>(run_part(run, run->fork_places)) : nullptr;
}

int map_run_sites(int descriptor, trace_run* run, site_space* space) {
  return map_arena(descriptor, run, __atomic_load_n(&run->sites.used, __ATOMIC_ACQUIRE), space);
}

void unmap_run(trace_run* run, site_space* space) {
  if (space->arena != nullptr) munmap(space->arena, space->mapped);
  no_sites(space);
  if (run != nullptr) munmap(run, run->size);
}

void end_run(trace_run* run) {
  if (run == nullptr) return;
  pthread_mutex_unlock(life_of(run));
  site_space none;
  no_sites(&none);
  unmap_run(run, &none);
}

const char* run_handle(const trace_run* run, int descriptor, char (&room)[run_handle_room]) {
  char digits[decimal_room];
  char* end = stpcpy(room, decimal_text(static_cast<unsigned long>(run->launcher), digits));
  end = stpcpy(stpcpy(end, ":"), decimal_text(static_cast<unsigned>(descriptor), digits));
  stpcpy(stpcpy(end, ":"), decimal_text(run->size, digits));
  return room;
}

// The header is read in the mapping itself, which the file's size, known
// first, shows to be safe to touch: no read of it before.
trace_run* attach_run(const char* handle, site_space* space) {
  no_sites(space);
  const char* p = handle;
  long pid = read_number(&p, ':');
  long fd = pid > 0 ? read_number(&p, ':') : -1;
  long size = fd >= 0 ? read_number(&p, '\0') : -1;
  if (size < static_cast<long>(sizeof(trace_run)) || static_cast<uint64_t>(size) % page_size() != 0)
    return nullptr;
  const auto fixed = static_cast<uint64_t>(size);
  int descriptor = open_block(pid, fd);
  if (descriptor < 0) return nullptr;
  struct stat record;
  trace_run* run = nullptr;
  if (fstat(descriptor, &record) == 0 && static_cast<uint64_t>(record.st_size) >= fixed) {
    const auto file_size = static_cast<uint64_t>(record.st_size);
    uint64_t window = file_size - fixed < first_arena_window ? file_size - fixed : first_arena_window;
    void* block =
        mmap(nullptr, static_cast<size_t>(fixed + window), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (block != MAP_FAILED) run = static_cast<trace_run*>(block);
    if (run != nullptr && !is_named_run(run, pid, fixed, file_size)) {
      munmap(block, static_cast<size_t>(fixed + window));
      run = nullptr;
    }
    if (run != nullptr && window > 0) sites_at(run, reinterpret_cast<char*>(run) + fixed, window, space);
  }
  close(descriptor);
  return run;
}

int run_lives(trace_run* run) {
  if (__atomic_load_n(&run->ring.closed, __ATOMIC_SEQ_CST) != 0) return 0;
  int locked = pthread_mutex_trylock(life_of(run));
  if (locked == EBUSY) return 1;
  if (locked == EOWNERDEAD) pthread_mutex_consistent(life_of(run));
  if (locked == 0 || locked == EOWNERDEAD) pthread_mutex_unlock(life_of(run));
  ring_close(run);
  return 0;
}

void count_call(run_counts* counts, unsigned kinds) {
  ++counts->tests;
  counts->false_tests += (kinds & call_false) != 0;
  counts->malformed += (kinds & call_malformed) != 0;
  counts->surprising += (kinds & call_surprising) != 0;
}

void add_run_counts(trace_run* run, const run_counts& counts) {
  run_counts& to = run->counts;
  if (counts.tests > 0) __atomic_fetch_add(&to.tests, counts.tests, __ATOMIC_RELAXED);
  if (counts.false_tests > 0) __atomic_fetch_add(&to.false_tests, counts.false_tests, __ATOMIC_RELAXED);
  if (counts.malformed > 0) __atomic_fetch_add(&to.malformed, counts.malformed, __ATOMIC_RELAXED);
  if (counts.surprising > 0) __atomic_fetch_add(&to.surprising, counts.surprising, __ATOMIC_RELAXED);
  if (counts.lost > 0) __atomic_fetch_add(&to.lost, counts.lost, __ATOMIC_RELAXED);
  if (counts.untraced > 0) __atomic_fetch_add(&to.untraced, counts.untraced, __ATOMIC_RELAXED);
  if (counts.uncounted > 0) __atomic_fetch_add(&to.uncounted, counts.uncounted, __ATOMIC_RELAXED);
}

void put_closing_line(const trace_run* run, const char* coverage_part) {
  put("cond-trace: ");
  const run_counts& c = run->counts;
  put_count(__atomic_load_n(&c.tests, __ATOMIC_RELAXED), " test traced: ", " tests traced: ");
  put_unsigned(__atomic_load_n(&c.false_tests, __ATOMIC_RELAXED));
  put(" false, ");
  put_unsigned(__atomic_load_n(&c.malformed, __ATOMIC_RELAXED));
  put(" malformed, ");
  put_unsigned(__atomic_load_n(&c.surprising, __ATOMIC_RELAXED));
  put(" surprising");
  const struct {
    const uint64_t* count;
    const char* one;
    const char* many;
  } shortfalls[] = {
      {&c.lost, " record lost", " records lost"},
      {&c.untraced, " test not traced", " tests not traced"},
      {&c.uncounted, " test not counted for coverage", " tests not counted for coverage"},
  };
  for (const auto& s : shortfalls) {
    uint64_t n = __atomic_load_n(s.count, __ATOMIC_RELAXED);
    if (n == 0) continue;
    put("; ");
    put_count(n, s.one, s.many);
  }
  put(coverage_part);
  put(".\n");
}

// FUTEX_WAIT and FUTEX_WAKE, on a word that other processes map too (so
// not the private kind). A 32-bit machine whose times have 64 bits takes
// the kernel's call for such times, where the kernel has it.
void futex_wait(uint32_t* word, uint32_t expected, long timeout_ms) {
  const long seconds = timeout_ms / 1000;
  const long nanoseconds = timeout_ms % 1000 * 1000000;
#ifdef SYS_futex_time64
  const int64_t wide[2] = {seconds, nanoseconds};  // as the kernel's 64-bit times have them
  if (syscall(SYS_futex_time64, word, 0, expected, timeout_ms >= 0 ? wide : nullptr, nullptr, 0) == 0 ||
      errno != ENOSYS)
    return;
#endif
  const long limit[2] = {seconds, nanoseconds};
  syscall(SYS_futex, word, 0, expected, timeout_ms >= 0 ? limit : nullptr, nullptr, 0);
}

void futex_wake(uint32_t* word, int n) { syscall(SYS_futex, word, 1, n, nullptr, nullptr, 0); }
