// A source file's lines (source_lines.h).
#include "trace/coverage/source_lines.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "trace/coverage/file_bytes.h"

int load_source(source_lines* s, const char* path) {
  *s = source_lines{};
  size_t n = 0;
  if (read_file_bytes(path, &s->bytes, &n) != 0) return -1;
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
