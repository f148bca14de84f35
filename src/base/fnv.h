// The FNV-1a hash, 32 bits: quick over short keys and spread well enough
// for the trace's tables (the run's shared table of sites, a bash's cache
// of the names it has seen, the block numbers of tests that their line
// does not show). Inline, since a traced call hashes its site's key.
// May use nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t fnv_start = 2166136261U;

// The hash of the bytes, continued from hash (fnv_start for a new one).
inline uint32_t fnv_bytes(uint32_t hash, const void* bytes, size_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 16777619U;
  return hash;
}
