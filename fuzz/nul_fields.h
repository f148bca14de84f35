// Shared by the fuzz targets: the bytes behind an input's selector byte,
// split into NUL-ended fields in one mutable buffer, as the kernel lays
// out the words of a vector. Every NUL byte ends a field, so "\0" is one
// empty field and "a\0\0b" is "a", "", "b"; a last field without a NUL is
// taken when it is not empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct nul_fields {
  std::vector<char> bytes;    // every field, each ended by its NUL
  std::vector<char*> fields;  // where each field starts in bytes

  nul_fields() = default;
  nul_fields(const uint8_t* data, size_t size) { split(data, size); }
  // Splits another input in the room of the last one: a target that keeps
  // one object allocates nothing for most inputs.
  void split(const uint8_t* data, size_t size) {
    bytes.assign(data, data + size);
    fields.clear();
    if (!bytes.empty() && bytes.back() != '\0') bytes.push_back('\0');
    for (size_t start = 0; start < bytes.size(); start += std::strlen(&bytes[start]) + 1)
      fields.push_back(&bytes[start]);
  }
  // The fields point into the object itself.
  nul_fields(const nul_fields&) = delete;
  nul_fields& operator=(const nul_fields&) = delete;
};
