#include "exec_area.h"

#include <algorithm>

size_t exec_area_limit(rlim_t stack) {
  const size_t floor = 128u << 10, ceiling = 6u << 20;
  if (stack == RLIM_INFINITY) return ceiling;
  return std::max(floor, std::min(ceiling, static_cast<size_t>(stack / 4)));
}

size_t exec_area_limit() {
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) != 0) return exec_area_limit(RLIM_INFINITY);
  return exec_area_limit(stack.rlim_cur);
}

size_t exec_area(const std::vector<std::string>& strings) {
  size_t bytes = 0;
  for (const auto& s : strings) bytes += s.size() + 1 + sizeof(char*);
  return bytes;
}
