// The run's ring of records, its reader and writers as they meet in a run:
// this process makes the run with a small ring, as the launcher makes it,
// and its thread writes the records into a real file (launcher/records.h);
// forked writers attach to the run as traced bash processes do and put
// records in, at once, some far longer than the ring. Every record comes
// out whole and each writer's in order; a writer killed halfway through a
// record leaves nothing of it, and is counted; a record that waits to be
// written is in the file when its writer goes on; and a writer whose
// launcher has died goes on without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "emulator.h"
#include "temp_dir.h"
#include "text_lines.h"
#include "trace/launcher/records.h"
#include "trace/shared/record_ring.h"
#include "trace/shared/trace_run.h"

namespace {

// qemu-user does not tell the kernel of a process's robust locks
// (set_robust_list), so there a lock left by a death is never handed on as
// left by the dead: the tests of deaths would wait without end.
std::string robust_locks_missing() {
  const std::string emulator = test_emulator();
  return emulator.empty()
             ? ""
             : emulator + " keeps no list of a process's robust locks, so a death leaves its lock held";
}

const uint32_t small_ring = 4096;

int finished(pid_t child) {
  int status = -1;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Record k of writer w: one line "w:k:n:" and n bytes behind it.
std::string record_of(int w, int k, size_t n) {
  return std::to_string(w) + ":" + std::to_string(k) + ":" + std::to_string(n) + ":" +
         std::string(n, static_cast<char>('a' + (w + k) % 26)) + "\n";
}

// The record put in pieces of `piece` bytes, as the text's buffer hands
// them over: 0, or -1 when the ring refused it.
int put_record(trace_run* run, const std::string& record, size_t piece) {
  ring_writer w;
  if (ring_begin(&w, run) != 0) return -1;
  for (size_t at = 0; at < record.size(); at += piece)
    if (ring_put(&w, record.data() + at, std::min(piece, record.size() - at)) != 0) {
      ring_drop(&w);
      return -1;
    }
  return ring_end(&w);
}

// A run of this process with a small ring, its records written into a file.
class RingRun {
 public:
  explicit RingRun(uint32_t flags) {
    const run_settings settings = {flags, 0, nullptr, 0, nullptr, small_ring, 0};
    run_ = make_run(settings, &fd_);
    EXPECT_NE(run_, nullptr);
    out_ = open((dir_ / "records").c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    EXPECT_GE(out_, 0);
    EXPECT_EQ(start_records(run_, out_), 0);
  }
  ~RingRun() {
    end_run(run_);
    close(out_);
    close(fd_);
  }
  std::string handle() const {
    char room[run_handle_room];
    return run_handle(run_, fd_, room);
  }
  std::string path() const { return dir_ / "records"; }
  trace_run* run() const { return run_; }
  // The thread ends, the records written; the file's bytes.
  std::string finish() {
    finish_records();
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = pread(out_, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    return text;
  }

 private:
  temp_dir dir_;
  trace_run* run_ = nullptr;
  int fd_ = -1;
  int out_ = -1;
};

// A forked writer: it attaches to the run and puts its records in. The
// records are made before the fork: this process's writing thread may
// hold the allocator's lock at that moment, which the sanitizers' does not
// hand over to a child.
pid_t start_writer(const std::string& handle, int w, int records, size_t piece) {
  std::vector<std::string> made;
  for (int k = 0; k < records; ++k)  // lengths from a line's worth to several times the ring
    made.push_back(record_of(w, k, static_cast<size_t>(k * 977 + w * 131) % (3 * small_ring)));
  pid_t child = fork();
  if (child != 0) return child;
  site_space space;
  trace_run* run = attach_run(handle.c_str(), &space);
  if (run == nullptr) _exit(3);
  for (const std::string& record : made)
    if (put_record(run, record, piece) != 0) _exit(4);
  _exit(0);
}

// Each line a whole record, each writer's numbered from 0 up: the count of
// each writer's records, or a failure.
std::map<int, int> whole_records(const std::string& text) {
  std::map<int, int> next;
  for (const std::string& line : lines_of(text)) {
    int w = -1, k = -1;
    size_t n = 0;
    int shown = 0;
    if (sscanf(line.c_str(), "%d:%d:%zu:%n", &w, &k, &n, &shown) != 3) {
      ADD_FAILURE() << "not a record: " << line.substr(0, 80);
      continue;
    }
    EXPECT_EQ(line + "\n", record_of(w, k, n)) << w << ":" << k;
    EXPECT_EQ(k, next[w]) << "writer " << w;
    next[w] = k + 1;
  }
  return next;
}

// Writers at once, each record in pieces of its own size: every record
// whole, in its writer's order, none lost; the ring went round many times
// and filled, so writers waited for the reader.
TEST(RecordRing, WritersAtOnce) {
  RingRun run(0);
  const int writers = 6, records = 60;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w)
    children.push_back(start_writer(run.handle(), w, records, static_cast<size_t>(100 + 700 * w)));
  for (pid_t child : children) EXPECT_EQ(finished(child), 0);
  const std::string text = run.finish();
  EXPECT_GT(text.size(), 100u * small_ring);
  std::map<int, int> counted = whole_records(text);
  EXPECT_EQ(counted.size(), static_cast<size_t>(writers));
  for (const auto& [w, n] : counted) EXPECT_EQ(n, records) << w;
  EXPECT_EQ(run.run()->counts.lost, 0u);
}

// A writer killed halfway through a record, after parts of it went through
// the ring: the next writer finds the lock left by the dead, and the
// reader drops those parts; the record counts as lost. A record left so
// at the end, with no writer after it, is lost too.
TEST(RecordRing, WriterKilledHalfway) {
  if (const std::string why = robust_locks_missing(); !why.empty()) GTEST_SKIP() << why;
  for (bool writer_after : {true, false}) {
    SCOPED_TRACE(writer_after ? "a writer after it" : "none after it");
    RingRun run(0);
    const std::string handle = run.handle();
    pid_t first = start_writer(handle, 1, 5, 300);
    EXPECT_EQ(finished(first), 0);
    const std::string part(3 * small_ring, 'X');
    pid_t killed = fork();
    if (killed == 0) {
      site_space space;
      trace_run* attached = attach_run(handle.c_str(), &space);
      ring_writer w;
      if (attached == nullptr || ring_begin(&w, attached) != 0) _exit(3);
      ring_put(&w, part.data(), part.size());
      raise(SIGKILL);
      _exit(4);
    }
    EXPECT_EQ(finished(killed), 128 + SIGKILL);
    if (writer_after) EXPECT_EQ(finished(start_writer(handle, 2, 5, 300)), 0);
    const std::string text = run.finish();
    EXPECT_EQ(text.find('X'), std::string::npos);
    std::map<int, int> counted = whole_records(text);
    EXPECT_EQ(counted[1], 5);
    EXPECT_EQ(counted[2], writer_after ? 5 : 0);
    EXPECT_EQ(run.run()->counts.lost, 1u);
  }
}

// Where records wait to be written (wait_written), each is in the file
// when its writer goes on.
TEST(RecordRing, RecordsWaitToBeWritten) {
  RingRun run(wait_written);
  const std::string handle = run.handle(), path = run.path();
  std::vector<std::string> records;
  for (int k = 0; k < 40; ++k)
    records.push_back(record_of(0, k, static_cast<size_t>(k * 211) % (2 * small_ring)));
  pid_t child = fork();
  if (child == 0) {
    site_space space;
    trace_run* attached = attach_run(handle.c_str(), &space);
    if (attached == nullptr) _exit(3);
    size_t total = 0;
    for (const std::string& record : records) {
      if (put_record(attached, record, 1000) != 0) _exit(4);
      total += record.size();
      struct stat written;
      if (stat(path.c_str(), &written) != 0 || static_cast<size_t>(written.st_size) != total) _exit(5);
    }
    _exit(0);
  }
  EXPECT_EQ(finished(child), 0);
  EXPECT_EQ(whole_records(run.finish())[0], 40);
}

// A launcher that dies while a writer waits for room (the ring full, no
// reader taking from it), or for its record to be written: the writer
// finds it gone, and it and every writer after it go on without the ring.
TEST(RecordRing, LauncherGone) {
  if (const std::string why = robust_locks_missing(); !why.empty()) GTEST_SKIP() << why;
  for (uint32_t flags : {uint32_t{0}, uint32_t{wait_written}}) {
    SCOPED_TRACE(flags);
    int handle_pipe[2];
    ASSERT_EQ(pipe(handle_pipe), 0);
    pid_t launcher = fork();
    if (launcher == 0) {
      // A launcher without a reader: it makes the run, says its handle and
      // waits to be killed.
      const run_settings settings = {flags, 0, nullptr, 0, nullptr, small_ring, 0};
      int fd = -1;
      trace_run* made = make_run(settings, &fd);
      if (made == nullptr) _exit(3);
      char room[run_handle_room];
      const std::string handle = std::string(run_handle(made, fd, room)) + "\n";
      if (write(handle_pipe[1], handle.data(), handle.size()) < 0) _exit(4);
      for (;;) pause();
    }
    close(handle_pipe[1]);
    char said[64] = {};
    ASSERT_GT(read(handle_pipe[0], said, sizeof said - 1), 0);
    close(handle_pipe[0]);
    const std::string handle(said, strcspn(said, "\n"));
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    pid_t writer = fork();
    if (writer == 0) {
      close(started[0]);
      site_space space;
      trace_run* run = attach_run(handle.c_str(), &space);
      if (run == nullptr) _exit(3);
      close(started[1]);  // attached: the launcher may die now
      int refused = 0;
      for (int k = 0; k < 100; ++k) refused += put_record(run, record_of(0, k, 500), 100) != 0;
      // The ring is closed for good once the launcher was found gone.
      ring_writer w;
      _exit(refused > 0 && ring_begin(&w, run) != 0 && run_lives(run) == 0 ? 0 : 5);
    }
    close(started[1]);
    char nothing;
    ASSERT_EQ(read(started[0], &nothing, 1), 0);
    close(started[0]);
    kill(launcher, SIGKILL);
    EXPECT_EQ(finished(launcher), 128 + SIGKILL);
    EXPECT_EQ(finished(writer), 0);
  }
}

}  // namespace
