// File status and access. Permission is computed here from the mode bits,
// the owner and the process ids, not asked of the platform: exactly one
// class of bits (owner, group or other) decides, and the superuser may read
// and write anything and execute anything with an execute bit.
#include "predicates/file_status.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

static long cached_euid = -1;  // fetched at the first successful check

static gid_t supplementary[NGROUPS_MAX];  // untouched pages cost nothing
static int supplementary_count = -1;      // -1: not asked yet

int stat_name(const char* name, struct stat* record) {
  int result;
  while ((result = stat(name, record)) < 0 && errno == EINTR) {
  }
  return result;
}

int lstat_name(const char* name, struct stat* record) {
  int result;
  while ((result = lstat(name, record)) < 0 && errno == EINTR) {
  }
  return result;
}

int stat_file(const char* name, struct stat* record) {
  if (name[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  return stat_name(name, record);
}

static int in_supplementary_groups(gid_t gid) {
  if (supplementary_count < 0) {
    supplementary_count = getgroups(NGROUPS_MAX, supplementary);
    if (supplementary_count < 0) supplementary_count = 0;
  }
  for (int i = 0; i < supplementary_count; ++i)
    if (supplementary[i] == gid) return 1;
  return 0;
}

int in_group(gid_t gid) {
  if (gid == getgid()) return 1;
  if (gid == getegid()) return 1;
  return in_supplementary_groups(gid);
}

int check_access(const char* name, int kind) {
  struct stat record;
  if (stat_file(name, &record) != 0) return -1;
  if (cached_euid == -1) cached_euid = static_cast<long>(geteuid());
  if (cached_euid == 0) {
    if (kind != access_execute) return 0;
    if (record.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return 0;
  }
  mode_t bit = static_cast<mode_t>(kind);
  if (record.st_uid == static_cast<uid_t>(cached_euid))
    bit <<= 6;
  else if (in_group(record.st_gid))
    bit <<= 3;
  return (record.st_mode & bit) ? 0 : -1;
}

int file_mtime(const char* name, struct timespec* mtime) {
  struct stat record;
  if (stat_file(name, &record) != 0) return 0;
  if (mtime) *mtime = record.st_mtim;
  return 1;
}
