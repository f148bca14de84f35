// The search of a list sorted by file name (file_search.h): a binary
// search for the first item of the file.
#include "trace/coverage/file_search.h"

#include <string.h>

namespace {

const char* file_at(const void* items, size_t i, size_t size, size_t offset) {
  const char* file = nullptr;
  memcpy(&file, static_cast<const char*>(items) + i * size + offset, sizeof file);
  return file;
}

}  // namespace

size_t first_of_file(const void* items, size_t count, size_t size, size_t offset, const char* file) {
  size_t low = 0;
  size_t high = count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (strcmp(file_at(items, middle, size, offset), file) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

int lists_file(const void* items, size_t count, size_t size, size_t offset, const char* file) {
  const size_t i = first_of_file(items, count, size, offset, file);
  return i < count && strcmp(file_at(items, i, size, offset), file) == 0;
}
