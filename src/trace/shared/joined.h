// Paths put together in a new heap block, for the site table and the
// launcher's coverage alike.
#pragma once

// a, then between, then b, in a new block; null without memory.
char* joined(const char* a, const char* between, const char* b);
