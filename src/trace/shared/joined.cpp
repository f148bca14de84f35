// Paths put together (joined.h).
#include "trace/shared/joined.h"

#include <stdlib.h>
#include <string.h>

// Measures the three strings first, so that one block, which the caller frees, holds them and the
// end: "a", "/" and "bc" take 4 + 1 bytes.
char* joined(const char* a, const char* between, const char* b) {
  size_t n = strlen(a) + strlen(between) + strlen(b);
  auto* text = static_cast<char*>(malloc(n + 1));
  if (text == nullptr) return nullptr;
  const char* pieces[] = {a, between, b};
  char* end = text;
  for (const char* piece : pieces)
    for (const char* p = piece; *p != '\0'; ++p) *end++ = *p;
  *end = '\0';
  return text;
}
