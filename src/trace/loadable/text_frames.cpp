// The frames of a text entry (text_frames.h).
#include "trace/loadable/text_frames.h"

#include <stdlib.h>
#include <string.h>

#include "base/decimal.h"

// Builds a text in one heap block that doubles when it is too small and ends in a NUL byte after
// each append. Numbers and whole frames both pass through here, so one flag, failed, covers them:
// once a block cannot grow, later appends do nothing, and a caller may check once at the end.
void add_frame_bytes(frames_text* t, const void* bytes, size_t n) {
  if (t->failed) return;
  if (t->n + n + 1 > t->capacity) {
    size_t wanted = t->capacity == 0 ? 256 : t->capacity;
    while (wanted < t->n + n + 1) wanted *= 2;
    auto* wider = static_cast<char*>(realloc(t->bytes, wanted));
    // The old block still belongs to t, so the caller's free of bytes stays right after a failure.
    if (wider == nullptr) {
      t->failed = 1;
      return;
    }
    t->bytes = wider;
    t->capacity = wanted;
  }
  memcpy(t->bytes + t->n, bytes, n);
  t->n += n;
  t->bytes[t->n] = '\0';
}

void add_frame_number(frames_text* t, unsigned long value) {
  char room[decimal_room];
  const char* digits = decimal_text(value, room);
  add_frame_bytes(t, digits, strlen(digits));
}

void add_frame(frames_text* t, char kind, long line, const char* path) {
  const char room[] = {kind, ' ', '\0'};
  add_frame_bytes(t, room, 2);
  if (kind != 'F') {
    add_frame_number(t, static_cast<unsigned long>(line < 0 ? 0 : line));
    add_frame_bytes(t, " ", 1);
  }
  if (path != nullptr) add_frame_bytes(t, path, strlen(path));
  add_frame_bytes(t, "\n", 1);
}
