// A source file's lines (source_lines.h).
#include "trace/coverage/source_lines.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "trace/shared/file_bytes.h"

// Only a regular file's lines: a coverage file may name anything, and a
// device or a pipe could be read without end.
int load_source(source_lines* s, const char* path) {
  *s = source_lines{};
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat record;
  size_t n = 0;
  int loaded =
      fstat(fd, &record) == 0 && S_ISREG(record.st_mode) && read_descriptor_bytes(fd, &s->bytes, &n) == 0;
  int error = errno;
  close(fd);
  if (!loaded) {
    errno = error;
    return -1;
  }
  size_t lines = 0;
  for (size_t i = 0; i < n; ++i) lines += s->bytes[i] == '\n';
  if (n > 0 && s->bytes[n - 1] != '\n') ++lines;  // a last line without its end
  s->starts = static_cast<size_t*>(malloc((lines + 1) * sizeof(size_t)));
  if (s->starts == nullptr) {
    release_source(s);
    errno = ENOMEM;
    return -1;
  }
  size_t line = 0;
  s->starts[0] = 0;
  for (size_t i = 0; i < n; ++i)
    if (s->bytes[i] == '\n') s->starts[++line] = i + 1;
  s->count = lines;
  s->starts[lines] = n + (n > 0 && s->bytes[n - 1] != '\n');  // as if the last line had its end
  return 0;
}

const char* source_line(const source_lines& s, uint64_t n, size_t* length) {
  if (n == 0 || n > s.count) return nullptr;
  size_t start = s.starts[n - 1];
  *length = s.starts[n] - 1 - start;
  return s.bytes + start;
}

void release_source(source_lines* s) {
  free(s->bytes);
  free(s->starts);
  *s = source_lines{};
}
