// Whole files in memory (file_bytes.h). The block grows as the reading
// goes: a file's size can change while it is read, and a pipe or a
// device has none to ask for.
#include "trace/shared/file_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

int read_descriptor_bytes(int fd, char** bytes, size_t* n) {
  size_t capacity = 4096;
  size_t used = 0;
  auto* block = static_cast<char*>(malloc(capacity));
  if (block == nullptr) return -1;
  for (;;) {
    if (used == capacity) {
      void* wider = capacity <= SIZE_MAX / 2 ? realloc(block, capacity * 2) : nullptr;
      if (wider == nullptr) {
        free(block);
        errno = ENOMEM;
        return -1;
      }
      block = static_cast<char*>(wider);
      capacity *= 2;
    }
    ssize_t got = read(fd, block + used, capacity - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      free(block);
      errno = error;
      return -1;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  *bytes = block;
  *n = used;
  return 0;
}

int read_file_bytes(const char* path, char** bytes, size_t* n) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = read_descriptor_bytes(fd, bytes, n);
  int error = errno;
  close(fd);
  errno = error;
  return result;
}
