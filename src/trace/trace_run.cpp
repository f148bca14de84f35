// The run's shared block (trace_run.h).
#include "trace/trace_run.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/decimal.h"
#include "explain/text.h"

// The launcher's make_run lays out one shared memory file, a fixed header followed by strings that
// the header names by offset, and a traced bash's attach_run maps the same file through /proc.
// These eight bytes mark the layout: make_run writes them and attach_run refuses a block without
// them. Counts gathered by count_call reach the block through add_counts, and put_closing_line
// reads the totals from there.
const char run_magic[8] = {'c', 'o', 'n', 'd', 't', 'r', 'c', '2'};

namespace {

// Copies text behind the header at *at; returns its offset.
uint32_t place_string(trace_run* run, uint32_t* at, const char* text) {
  // An offset rather than a pointer, since each process may map the block at another address.
  uint32_t offset = *at;
  size_t n = strlen(text) + 1;
  memcpy(reinterpret_cast<char*>(run) + offset, text, n);
  *at += static_cast<uint32_t>(n);
  return offset;
}

// A decimal number of the handle, up to the separator; -1 when there is none.
long read_number(const char** text, char separator) {
  long n = 0;
  const char* p = *text;
  if (*p < '0' || *p > '9') return -1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Checked before the multiplication, so a result has at most nine significant digits: 99999999
    // may still take one more digit, while 999999999 followed by another gives -1.
    if (n > 99999999) return -1;
    n = n * 10 + (*p - '0');
  }
  if (*p != separator) return -1;
  *text = separator != '\0' ? p + 1 : p;
  return n;
}

void put_count(uint64_t n, const char* one, const char* many) {
  put_unsigned(n);
  put(n == 1 ? one : many);
}

}  // namespace

// On success the caller owns both the mapping and the descriptor; on failure neither is left and
// *descriptor is untouched.
trace_run* make_run(const run_settings& settings, int* descriptor) {
  const char* coverage = settings.coverage != nullptr ? settings.coverage : "";
  const char* coverage_paths = settings.coverage_paths != nullptr ? settings.coverage_paths : "";
  // Must match the place_string calls below byte for byte. The first 2 covers the target path's
  // NUL and the empty string that ends the under list, the last 2 the NULs of the coverage
  // strings. With target "/t", one under path "/a" and no coverage, 9 bytes follow the header.
  size_t size =
      sizeof(trace_run) + strlen(settings.target_path) + 2 + strlen(coverage) + strlen(coverage_paths) + 2;
  for (int i = 0; i < settings.under_count; ++i) size += strlen(settings.under[i]) + 1;
  if (size > UINT32_MAX) return nullptr;
  int fd = memfd_create("cond-trace", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* block = MAP_FAILED;
  // Growing the file fills it with zeros, which is why the counts need no setting below.
  if (ftruncate(fd, static_cast<off_t>(size)) == 0)
    block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (block == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  auto* run = static_cast<trace_run*>(block);
  memcpy(run->magic, run_magic, sizeof run_magic);
  run->size = static_cast<uint32_t>(size);
  run->launcher = static_cast<int32_t>(getpid());
  run->flags = settings.flags;
  run->only = settings.only;
  run->target_device = settings.target_device;
  run->target_inode = settings.target_inode;
  uint32_t at = sizeof(trace_run);
  run->target_path = place_string(run, &at, settings.target_path);
  run->under = at;
  run->under_count = static_cast<uint32_t>(settings.under_count);
  for (int i = 0; i < settings.under_count; ++i) place_string(run, &at, settings.under[i]);
  place_string(run, &at, "");
  run->coverage = place_string(run, &at, coverage);
  run->coverage_paths = place_string(run, &at, coverage_paths);
  *descriptor = fd;
  return run;
}

trace_run* attach_run(const char* handle) {
  const char* p = handle;
  long pid = read_number(&p, ':');
  // The NUL separator makes the descriptor the last thing in the handle: "123:7" leads to
  // /proc/123/fd/7, and "123:7x" is refused.
  long fd = pid > 0 ? read_number(&p, '\0') : -1;
  if (fd < 0) return nullptr;
  char path[64];
  char room[decimal_room];
  char* end = stpcpy(stpcpy(path, "/proc/"), decimal_text(static_cast<unsigned long>(pid), room));
  // room can be reused because stpcpy has already copied the process number into path.
  stpcpy(stpcpy(end, "/fd/"), decimal_text(static_cast<unsigned long>(fd), room));
  int descriptor = open(path, O_RDWR | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat record;
  void* block = MAP_FAILED;
  // A file shorter than the header is refused before mapping, as reading past its end would raise
  // SIGBUS.
  if (fstat(descriptor, &record) == 0 && record.st_size >= static_cast<off_t>(sizeof(trace_run)))
    block =
        mmap(nullptr, static_cast<size_t>(record.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  close(descriptor);
  if (block == MAP_FAILED) return nullptr;
  auto* run = static_cast<trace_run*>(block);
  // The numbers in the handle may by now name another file, so marker, size and launcher must all
  // agree.
  if (memcmp(run->magic, run_magic, sizeof run_magic) != 0 || run->size != record.st_size ||
      run->launcher != pid) {
    munmap(block, static_cast<size_t>(record.st_size));
    return nullptr;
  }
  return run;
}

// One call can raise several counts: call_false with call_surprising adds one each to tests,
// false_tests and surprising.
void count_call(run_counts* counts, unsigned kinds, uint64_t lost) {
  ++counts->tests;
  counts->false_tests += (kinds & call_false) != 0;
  counts->malformed += (kinds & call_malformed) != 0;
  counts->surprising += (kinds & call_surprising) != 0;
  counts->lost += lost;
}

void add_counts(trace_run* run, const run_counts& counts) {
  run_counts& to = run->counts;
  const uint64_t* from[] = {&counts.tests,      &counts.false_tests, &counts.malformed,
                            &counts.surprising, &counts.lost,        &counts.uncounted};
  uint64_t* into[] = {&to.tests, &to.false_tests, &to.malformed, &to.surprising, &to.lost, &to.uncounted};
  // Relaxed order is enough, as each count is an independent sum; zeros are skipped to spare an
  // atomic operation.
  for (int i = 0; i < 6; ++i)
    if (*from[i] > 0) __atomic_fetch_add(into[i], *from[i], __ATOMIC_RELAXED);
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
  uint64_t lost = __atomic_load_n(&c.lost, __ATOMIC_RELAXED);
  if (lost > 0) {
    put("; ");
    put_count(lost, " record lost", " records lost");
  }
  uint64_t uncounted = __atomic_load_n(&c.uncounted, __ATOMIC_RELAXED);
  if (uncounted > 0) {
    put("; ");
    put_count(uncounted, " test not counted for coverage", " tests not counted for coverage");
  }
  put(coverage_part);
  put(".\n");
}
