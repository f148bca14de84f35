// File status and access. Permission is computed here from the mode bits,
// the owner and the process ids, not asked of the platform: exactly one
// class of bits (owner, group or other) decides, and the superuser may read
// and write anything and execute anything with an execute bit.
#include "predicates/file_status.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/report.h"
#include "base/trace.h"

// A file of 2 GiB or more, a time after 2038 or before 1970, an inode
// number above 2^32: each must come back from stat as it is, or the
// predicates take the file for a missing one (stat fails with EOVERFLOW
// when a field does not fit). cmake/large_files.cmake asks every C library
// for the 64-bit types; a target where that did not take stops here.
static_assert(sizeof(off_t) >= 8, "off_t is narrower than 64 bits: compile with -D_FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) >= 8, "time_t is narrower than 64 bits: compile with -D_TIME_BITS=64");
static_assert(sizeof(ino_t) >= 8, "ino_t is narrower than 64 bits: compile with -D_FILE_OFFSET_BITS=64");

static long cached_euid = -1;  // fetched at the first successful check

// The supplementary groups, fetched at the first access check that needs
// them. Most processes have a handful, which the inline table holds; a
// longer list gets a heap block of the size the system reports, so a run
// never pays for the largest possible list. The block outlives the run: a
// host that runs many times gives it back after each (release_group_list).
static gid_t inline_groups[32];
static gid_t* groups = inline_groups;
static int groups_capacity = sizeof inline_groups / sizeof inline_groups[0];
static int groups_count = -1;  // -1: not asked in this run

void forget_identity() {
  cached_euid = -1;
  groups_count = -1;
}

void release_group_list() {
  if (groups != inline_groups) free(groups);
  groups = inline_groups;
  groups_capacity = sizeof inline_groups / sizeof inline_groups[0];
  groups_count = -1;
}

// A lookup, repeated while it is interrupted.
static int look_up(int (*lookup)(const char*, struct stat*), const char* name, struct stat* record) {
  int result;
  while ((result = lookup(name, record)) < 0 && errno == EINTR) {
  }
  return result;
}

int stat_name(const char* name, struct stat* record) {
  int result = look_up(stat, name, record);
  trace_lookup(name, 1, result, record);
  return result;
}

int lstat_name(const char* name, struct stat* record) {
  int result = look_up(lstat, name, record);
  trace_lookup(name, 0, result, record);
  return result;
}

int stat_file(const char* name, struct stat* record) {
  if (name[0] == '\0') {
    errno = ENOENT;
    trace_lookup(name, 1, -1, nullptr);
    return -1;
  }
  return stat_name(name, record);
}

// Makes room for count groups; the old block is only given up for a
// larger one.
static void reserve_groups(int count) {
  if (count <= groups_capacity) return;
  void* wider = groups == inline_groups ? malloc(sizeof(gid_t) * static_cast<size_t>(count))
                                        : realloc(groups, sizeof(gid_t) * static_cast<size_t>(count));
  if (wider == nullptr) memory_exhausted();
  groups = static_cast<gid_t*>(wider);
  groups_capacity = count;
}

static void fetch_groups() {
  int count = getgroups(0, nullptr);
  groups_count = 0;
  if (count <= 0) return;
  reserve_groups(count);
  count = getgroups(groups_capacity, groups);
  groups_count = count < 0 ? 0 : count;
}

static int in_supplementary_groups(gid_t gid) {
  if (groups_count < 0) fetch_groups();
  for (int i = 0; i < groups_count; ++i)
    if (groups[i] == gid) return 1;
  return 0;
}

int in_group(gid_t gid) {
  if (gid == getgid()) {
    trace_group_match(group_real, gid);
    return 1;
  }
  if (gid == getegid()) {
    trace_group_match(group_effective, gid);
    return 1;
  }
  int found = in_supplementary_groups(gid);
  if (found) trace_group_match(group_supplementary, gid);
  return found;
}

int checked_groups(const gid_t** list) {
  *list = groups;
  return groups_count;
}

int check_access(const char* name, int kind) {
  struct stat record;
  if (stat_file(name, &record) != 0) return -1;
  if (cached_euid == -1) cached_euid = static_cast<long>(geteuid());
  // The superuser may read and write anything, and execute what has an
  // execute bit for anyone; otherwise the classes decide as for others.
  if (cached_euid == 0 && (kind != access_execute || (record.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))) {
    trace_access_superuser(kind);
    return 0;
  }
  mode_t bit = static_cast<mode_t>(kind);
  if (record.st_uid == static_cast<uid_t>(cached_euid))
    bit <<= 6;
  else if (in_group(record.st_gid))
    bit <<= 3;
  int granted = (record.st_mode & bit) != 0;
  trace_access_bit(cached_euid, bit, granted);
  return granted ? 0 : -1;
}

int file_mtime(const char* name, struct timespec* mtime) {
  struct stat record;
  if (stat_file(name, &record) != 0) return 0;
  if (mtime) *mtime = record.st_mtim;
  return 1;
}
