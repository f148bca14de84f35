// The site file: what one bash of a traced run counted of its tests when
// the run counts sites (cond-trace --coverage), left for the launcher,
// which adds the files of the whole run to the coverage file at its end.
// The tracing loadable makes one in the run's directory under the name
// "sites.PID.N" (N from 0 up, made with O_EXCL, so that a pid the system
// hands out again takes the next N) when the process counts its first
// site, and never one in a process that counts nothing.
//
// The loadable keeps the file mapped, shared, and counts in it: each count
// is in the file as soon as it is made, so a bash that ends by exec, by a
// signal or by a crash has left everything it counted. Records are
// appended behind the header and published by the header's committed
// length, stored after the record itself; a reader takes the records below
// that length only, so a bash killed halfway through a record leaves a
// file that reads up to the record before. The integers are the machine's
// own, 8-byte aligned: the file never leaves the machine that made it.
//
// Records:
//   file  the id (0 up, in the order of the records) of a source file
//         and its absolute path, without symbolic links; every site record
//         names a file record before it
//   site  a test site: the file's id, the line, the three counts (true,
//         false, malformed) and the command's text as the shell printed it
#pragma once

#include <stdint.h>

// The header's first bytes.
inline constexpr char site_file_magic[16] = "cond-trace site";

inline constexpr char site_file_prefix[] = "sites.";

struct site_file_header {
  char magic[16];
  uint64_t committed;  // bytes of records behind the header
  uint64_t unused;
};

enum site_record_kind : uint32_t { site_record_file = 1, site_record_site = 2 };

enum site_outcome : uint32_t { outcome_true, outcome_false, outcome_malformed, outcome_kinds };

// Every record starts so: its whole size (a multiple of 8) and its kind.
struct site_record_head {
  uint32_t size;
  uint32_t kind;
};

// Behind it: the path's bytes and a NUL, padded to 8 bytes.
struct site_file_record {
  site_record_head head;
  uint32_t id;
  uint32_t length;
};

// Behind it: the text's bytes and a NUL, padded to 8 bytes.
struct site_site_record {
  site_record_head head;
  uint32_t file;
  uint32_t line;
  uint64_t counts[outcome_kinds];
  uint32_t length;
  uint32_t unused;
};

// The size of a record whose fixed part is `fixed` bytes, behind which
// come length bytes and a NUL.
inline uint64_t site_record_size(uint64_t fixed, uint64_t length) {
  return (fixed + length + 1 + 7) & ~uint64_t{7};
}
