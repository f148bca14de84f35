// File status and access for the file predicates: lookups that retry when
// interrupted, and permission decided from the mode bits and the ids.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

// Forgets the ids and groups kept from an earlier run: the next check asks
// the system again, as a fresh process would.
void forget_identity();

// Gives back the heap block that a long group list took, for a host that
// runs many times in one long-lived process (the program never calls it).
void release_group_list();

// stat and lstat, repeated while interrupted. 0 on success, -1 with errno.
int stat_name(const char* name, struct stat* record);
int lstat_name(const char* name, struct stat* record);

// As stat_name, but an empty name fails with ENOENT without a lookup.
int stat_file(const char* name, struct stat* record);

// Access kinds: the other-class permission bits.
enum : unsigned char { access_execute = 1, access_write = 2, access_read = 4 };

// 0 when access of the kind is granted, -1 when denied or not looked up.
int check_access(const char* name, int kind);

// 1 and the modification time (seconds and nanoseconds) when the file
// can be looked up; 0 otherwise, leaving mtime untouched.
int file_mtime(const char* name, struct timespec* mtime);

// 1 when gid is the real, the effective or a supplementary group id.
int in_group(gid_t gid);

// The supplementary groups that the run's checks compared a file's group
// with: their number, and the list in *list; -1 when no check of the run
// needed them. Valid until the next run starts.
int checked_groups(const gid_t** list);
