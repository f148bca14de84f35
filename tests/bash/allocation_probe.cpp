// An allocator shim for a test's bash, loaded with LD_PRELOAD, that makes
// the built-in's heap blocks visible to the test. Set in the environment:
//   COND_TEST_FAILING_SIZE=N         every malloc of exactly N bytes fails,
//                                    as when memory is exhausted
//   COND_TEST_WATCHED_SIZES=N[,N...] every block of one of these sizes
//                                    (up to four) is reported when it is
//                                    allocated ("malloc N") and when it is
//                                    given back ("free N"), one line each,
//   COND_TEST_PROBE_FD=FD            on this descriptor
// Everything else goes to the C library's allocator unchanged. The sizes are
// chosen by the tests so that nothing but the built-in asks for them. The
// settings are read once, when the shim is loaded, from the environment as
// the process received it: bash has a getenv of its own, which must not be
// called this early.
#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void __libc_free(void* block);
extern char** environ;

namespace {

size_t failing_size = 0;  // 0: nothing fails
size_t watched_sizes[4] = {};
int probe_fd = -1;

// The watched blocks not yet given back.
struct watched_block {
  void* address;
  size_t size;
};
watched_block live[64];

const char* setting(const char* name) {
  size_t length = strlen(name);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
  return nullptr;
}

// Reads a decimal number and steps past it and one separator.
size_t number(const char*& text) {
  size_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<size_t>(*text - '0');
  if (*text != '\0') ++text;
  return value;
}

[[gnu::constructor]] void read_settings() {
  if (const char* text = setting("COND_TEST_FAILING_SIZE")) failing_size = number(text);
  if (const char* text = setting("COND_TEST_WATCHED_SIZES"))
    for (size_t& size : watched_sizes)
      if (*text != '\0') size = number(text);
  if (const char* text = setting("COND_TEST_PROBE_FD")) probe_fd = static_cast<int>(number(text));
}

bool watched(size_t size) {
  for (size_t s : watched_sizes)
    if (s != 0 && s == size) return true;
  return false;
}

void report(const char* what, size_t size) {
  char line[48];
  char digits[24];
  int n = 0;
  do digits[n++] = static_cast<char>('0' + size % 10);
  while ((size /= 10) != 0);
  size_t length = strlen(what);
  memcpy(line, what, length);
  line[length++] = ' ';
  while (n > 0) line[length++] = digits[--n];
  line[length++] = '\n';
  if (probe_fd >= 0 && write(probe_fd, line, length) < 0) {
    // The test sees the line missing.
  }
}

void taken(void* block, size_t size) {
  if (block == nullptr || !watched(size)) return;
  report("malloc", size);
  for (watched_block& entry : live)
    if (entry.address == nullptr) {
      entry = {block, size};
      return;
    }
}

void given_back(void* block) {
  if (block == nullptr) return;
  for (watched_block& entry : live)
    if (entry.address == block) {
      report("free", entry.size);
      entry.address = nullptr;
      return;
    }
}

}  // namespace

extern "C" void* malloc(size_t size) {
  if (size != 0 && size == failing_size) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = __libc_malloc(size);
  taken(block, size);
  return block;
}

extern "C" void* realloc(void* block, size_t size) {
  if (size != 0 && size == failing_size) {
    errno = ENOMEM;
    return nullptr;
  }
  void* moved = __libc_realloc(block, size);
  if (moved != nullptr || size == 0) given_back(block);
  taken(moved, size);
  return moved;
}

extern "C" void free(void* block) {
  given_back(block);
  __libc_free(block);
}
