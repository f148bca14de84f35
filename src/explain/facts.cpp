// The facts behind file checks (facts.h).
#include "explain/facts.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "base/text.h"
#include "base/trace.h"
#include "predicates/file_status.h"

namespace {

// Why a lookup found nothing. A name whose stat fails with ENOENT may be a
// link whose target is missing: the link itself is looked up once more to
// tell, after the run, where it no longer changes anything. Only ENOENT
// means that nothing is there; any other error leaves a file that may
// well exist, which could not be looked up.
const char* failure_reason(const event& e) {
  switch (e.error) {
    case ENOENT: {
      struct stat record;
      if (e.follows_links && lstat(e.text, &record) == 0 && S_ISLNK(record.st_mode))
        return "a symbolic link whose target is missing";
      return "no such file";
    }
    case ENOTDIR: return "a part of the path before the last is not a directory";
    case EACCES: return "a directory on the path may not be searched";
    case ELOOP: return "too many symbolic links on the path";
    case ENAMETOOLONG: return "the name is too long";
    case EOVERFLOW: return "its size or numbers do not fit the status record";
    case ENOMEM: return "the system had no memory for the lookup";
    case EIO: return "an input or output error";
    default: return nullptr;
  }
}

// Three bits as r, w and x, the last shown as `execute` when it is given.
void put_permissions(unsigned bits, char execute = 0) {
  put_char(bits & 4 ? 'r' : '-');
  put_char(bits & 2 ? 'w' : '-');
  put_char(execute != 0 ? execute : bits & 1 ? 'x' : '-');
}

// The mode as ls shows it: rwx for each class, s, S, t and T for the
// set-id and sticky bits.
void put_mode(unsigned mode) {
  put_octal(mode & 07777, 4);
  put(" (");
  const unsigned special[] = {S_ISUID, S_ISGID, S_ISVTX};
  const char shown[] = "sst";
  for (int c = 0; c < 3; ++c) {
    unsigned bits = (mode >> (6 - 3 * c)) & 7;
    char x = 0;
    // The special letter takes the place of x, so its case keeps the execute bit visible: lower
    // case when that bit is set, upper case when not. Mode 04755 gives rwsr-xr-x, 04644 gives
    // rwSr--r--.
    if (mode & special[c]) x = bits & 1 ? shown[c] : static_cast<char>(shown[c] - 'a' + 'A');
    put_permissions(bits, x);
  }
  put_char(')');
}

// The nanoseconds as nine digits.
void spell_nanoseconds(long ns, char* nine) {
  // Filling from the last digit backwards keeps the leading zeros that a fraction needs: 5000
  // becomes 000005000.
  for (int i = 8; i >= 0; --i, ns /= 10) nine[i] = static_cast<char>('0' + ns % 10);
}

// Seconds since the epoch with their nanoseconds, then the same in UTC. The
// record counts nanoseconds forward from tv_sec, also before the epoch:
// -2 and 999999999 ns is -1.000000001 s.
void put_time(const timespec& t) {
  char nine[9];
  // A negative time with a fraction is turned into sign and magnitude. For -2 and 999999999 ns,
  // the whole part is -(-2 + 1) = 1 and the fraction 1000000000 - 999999999 = 1. The sign is
  // written by hand because -1 and 500000000 ns is -0.5, whose whole part is zero. Adding 1 before
  // negating also keeps the lowest time_t in range.
  if (t.tv_sec < 0 && t.tv_nsec > 0) {
    put_char('-');
    put_unsigned(0ULL - static_cast<unsigned long long>(t.tv_sec + 1));
    spell_nanoseconds(1000000000L - t.tv_nsec, nine);
  } else {
    put_signed(t.tv_sec);
    spell_nanoseconds(t.tv_nsec, nine);
  }
  put_char('.');
  put_bytes(nine, 9);
  spell_nanoseconds(t.tv_nsec, nine);  // the clock's own digits, after the whole seconds
  struct tm utc;
  time_t seconds = t.tv_sec;
  // gmtime_r fails when the year does not fit an int; the seconds already written then stand
  // alone.
  if (gmtime_r(&seconds, &utc) == nullptr) return;
  put(" (");
  // The long long constant widens the sum, so a tm_year near INT_MAX cannot overflow.
  put_signed(utc.tm_year + 1900LL);
  const int fields[] = {utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
  // Each separator goes before its field, the first one after the year: -01-01 00:00:00.
  const char separators[] = "-- ::";
  for (int i = 0; i < 5; ++i) {
    put_char(separators[i]);
    if (fields[i] < 10) put_char('0');
    put_unsigned(static_cast<unsigned>(fields[i]));
  }
  put_char('.');
  put_bytes(nine, 9);
  put(" UTC)");
}

// " is neither the real gid 1000, the effective gid 1000, nor one of its
// supplementary groups 24 and 27": every group of the process that the
// run's check compared the file's group with, in the order it has them.
void put_not_in_groups() {
  const gid_t* groups = nullptr;
  const int count = checked_groups(&groups);
  put(" is neither the real gid ");
  put_unsigned(getgid());
  if (count <= 0) {
    put(" nor the effective gid ");
    put_unsigned(getegid());
    put(", and the process has no supplementary group");
    return;
  }
  put(", the effective gid ");
  put_unsigned(getegid());
  put(count == 1 ? ", nor its supplementary group " : ", nor one of its supplementary groups ");
  for (int i = 0; i < count; ++i) {
    if (i > 0) put(i + 1 == count ? " and " : ", ");
    put_unsigned(groups[i]);
  }
}

const char* kind_name(int kind) { return kind == 4 ? "read" : kind == 2 ? "write" : "execute"; }

const char* group_kind_name(long kind) {
  if (kind == group_real) return "the process's real group";
  if (kind == group_effective) return "the process's effective group";
  return "one of the process's supplementary groups";
}

}  // namespace

const char* type_name(unsigned mode) {
  // Only the type bits are compared, so permission and set-id bits do not matter.
  switch (mode & S_IFMT) {
    case S_IFREG: return "regular file";
    case S_IFDIR: return "directory";
    case S_IFLNK: return "symbolic link";
    case S_IFCHR: return "character device";
    case S_IFBLK: return "block device";
    case S_IFIFO: return "named pipe";
    case S_IFSOCK: return "socket";
    case 0: return "file of no type (taken for a regular file)";
    default: return "file of an unknown type";
  }
}

void put_lookup(const event& lookup, int extras, int level) {
  put_indent(level);
  if (!lookup.looked_up) {
    put("The empty name names no file: no lookup is made.\n");
    return;
  }
  put_word(lookup.text);
  if (!lookup.follows_links) put(" (the link itself, not followed)");
  if (lookup.same_as > 0) {
    put(": as for [");
    put_unsigned(static_cast<unsigned>(lookup.same_as));
    put("].\n");
    return;
  }
  if (lookup.as_left) {
    put(": as on the left.\n");
    return;
  }
  if (lookup.value != 0) {
    put(lookup.error == ENOENT ? ": not found: " : ": cannot be looked up: ");
    const char* reason = failure_reason(lookup);
    if (reason != nullptr) {
      put(reason);
    } else {
      put("error ");
      put_unsigned(static_cast<unsigned>(lookup.error));
    }
    put(".\n");
    return;
  }
  const file_facts& f = lookup.file;
  put(": found: ");
  put(type_name(f.mode));
  put(", mode ");
  put_mode(f.mode);
  put(", owner uid ");
  put_unsigned(f.uid);
  put(", group gid ");
  put_unsigned(f.gid);
  put(", size ");
  put_signed(f.size);
  put(f.size == 1 ? " byte" : " bytes");
  if (extras & show_mtime) {
    put(", modified ");
    put_time(f.mtime);
  }
  if (extras & show_identity) {
    put(", device ");
    put_unsigned(f.device);
    put(" (");
    put_unsigned(major(f.device));
    put_char(':');
    put_unsigned(minor(f.device));
    put("), inode ");
    put_unsigned(f.inode);
  }
  put(".\n");
}

void put_access(int kind, const event* first, const event* end, const event& lookup, int level) {
  const event* bit = nullptr;
  const event* group = nullptr;
  for (const event* e = first; e < end; ++e) {
    if (e->kind == event_access_superuser) {
      put_indent(level);
      put("Effective uid 0, the superuser: ");
      put(kind == 1 ? "execute is granted, since the mode has an execute bit.\n"
                    : "granted whatever the mode.\n");
      return;
    }
    if (e->kind == event_access_bit) bit = e;
    if (e->kind == event_group_match) group = e;
  }
  if (bit == nullptr) return;
  const file_facts& f = lookup.file;
  put_indent(level);
  if (bit->id == 0 && kind == 1) {
    put("Effective uid 0, the superuser, may execute a file only when the owner, the group or the others "
        "have an execute bit, and none has one here: execute is denied, whichever class of bits applies:");
    put_char('\n');
    put_indent(level);
  }
  put("Effective uid ");
  put_signed(bit->id);
  int shift = bit->bit >= 0100 ? 6 : bit->bit >= 010 ? 3 : 0;
  if (shift == 6) {
    put(" owns the file: the owner's bits decide: ");
  } else {
    put(" is not the owner (uid ");
    put_unsigned(f.uid);
    put("); the file's group gid ");
    put_unsigned(f.gid);
    if (shift == 3) {
      put(" is ");
      put(group != nullptr ? group_kind_name(group->value) : "a group of the process");
      put(": the group's bits decide: ");
    } else {
      put_not_in_groups();
      put(": the others' bits decide: ");
    }
  }
  put_permissions((f.mode >> shift) & 7);
  put(", so ");
  put(kind_name(kind));
  put(bit->value ? " is granted.\n" : " is denied.\n");
}
