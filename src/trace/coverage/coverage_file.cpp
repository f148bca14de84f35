// The coverage file on disk (coverage_file.h).
#include "trace/coverage/coverage_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/decimal.h"
#include "trace/coverage/file_bytes.h"
#include "trace/coverage/joined.h"
#include "trace/coverage/say.h"
#include "trace/coverage/tracefile.h"

namespace {

const int unusable = 2;
const int failed = 1;

int cannot_write(const char* path, const char* why, int status) {
  say("cannot write coverage to ", path, ": ", why);
  return status;
}

int no_memory() {
  say("memory exhausted");
  return failed;
}

int parse(const char* path, coverage* c, const char* bytes, size_t n, int merging) {
  tracefile_fault fault{};
  int functions = 0;
  tracefile_result result = read_tracefile(c, bytes, n, &fault, &functions);
  if (result == tracefile_no_memory) return no_memory();
  if (result == tracefile_not) {
    char room[decimal_room];
    say(path, ": not a coverage file: line ", decimal_text(fault.line, room), ": ", fault.reason);
    return unusable;
  }
  if (functions && merging) {
    say(path, ": holds function data, which cond-trace would not keep (lcov -a merges it into another file)");
    return unusable;
  }
  return 0;
}

// The file to replace: FILE, or the file that a symbolic link at FILE
// names, since a rename over the link would replace the link itself. A
// new block, or null with errno set.
char* file_to_replace(const char* path) {
  struct stat link;
  if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) return realpath(path, nullptr);
  return strdup(path);
}

// The pattern of a new file beside target, for mkostemp.
char* temporary_name(const char* target) { return joined(target, ".", "XXXXXX"); }

const int not_regular = -2;

// FILE open and locked, and still the file at its name; its record in
// *record. The descriptor, not_regular, or -1 with errno set.
int open_locked(const char* target, struct stat* record) {
  for (;;) {
    int fd = open(target, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    int statted = fstat(fd, record) == 0;
    if (!statted || !S_ISREG(record->st_mode)) {
      int error = errno;
      close(fd);
      errno = error;
      return statted ? not_regular : -1;
    }
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int locked = 0;
    while ((locked = fcntl(fd, F_SETLKW, &lock)) != 0 && errno == EINTR) {
    }
    struct stat now;
    if (locked == 0 && stat(target, &now) == 0 && now.st_dev == record->st_dev &&
        now.st_ino == record->st_ino && fstat(fd, record) == 0)
      return fd;
    int error = errno;
    close(fd);
    if (locked != 0) {
      errno = error;
      return -1;
    }
    // Replaced while this merge waited: the lock that counts is the new file's.
  }
}

// The coverage written over target through a new file beside it.
int replace(const char* path, const char* target, const struct stat& record, const coverage& c) {
  char* name = temporary_name(target);
  if (name == nullptr) return no_memory();
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) {
    int status = cannot_write(path, strerror(errno), unusable);
    free(name);
    return status;
  }
  int written = fchmod(fd, record.st_mode & 07777) == 0;
  if (written && geteuid() == 0 && fchown(fd, record.st_uid, record.st_gid) != 0) {
    // root's new file keeps root as its owner: better than no file
  }
  written = written && write_tracefile(fd, c) == 0 && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = 0;
    error = errno;
  }
  if (written && rename(name, target) != 0) {
    written = 0;
    error = errno;
  }
  int status = 0;
  if (!written) {
    unlink(name);
    status = cannot_write(path, strerror(error), failed);
  }
  free(name);
  return status;
}

// Whether a new file can be made beside target.
int check_directory(const char* path, const char* target) {
  char* name = temporary_name(target);
  if (name == nullptr) return no_memory();
  int fd = mkostemp(name, O_CLOEXEC);
  int status = fd >= 0 ? 0 : cannot_write(path, strerror(errno), unusable);
  if (fd >= 0) {
    close(fd);
    unlink(name);
  }
  free(name);
  return status;
}

}  // namespace

int read_coverage_file(const char* path, coverage* c) {
  char* bytes = nullptr;
  size_t n = 0;
  if (read_file_bytes(path, &bytes, &n) != 0) {
    say("cannot read ", path, ": ", strerror(errno));
    return unusable;
  }
  int status = parse(path, c, bytes, n, 0);
  free(bytes);
  return status;
}

int check_coverage_file(const char* path) {
  char* target = file_to_replace(path);
  if (target == nullptr) return cannot_write(path, strerror(errno), unusable);
  int status = 0;
  int fd = open(target, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    struct stat record;
    char* bytes = nullptr;
    size_t n = 0;
    if (fstat(fd, &record) != 0 || !S_ISREG(record.st_mode)) {
      status = cannot_write(path, "not a regular file", unusable);
    } else if (read_descriptor_bytes(fd, &bytes, &n) != 0) {
      status = cannot_write(path, strerror(errno), unusable);
    } else {
      coverage c{};
      status = parse(path, &c, bytes, n, 1);
      release_coverage(&c);
    }
    free(bytes);
    close(fd);
  } else if (errno != ENOENT) {
    status = cannot_write(path, strerror(errno), unusable);
  }
  if (status == 0) status = check_directory(path, target);
  free(target);
  return status;
}

int merge_into_coverage_file(const char* path, const coverage* run) {
  char* target = file_to_replace(path);
  if (target == nullptr) return cannot_write(path, strerror(errno), unusable);
  struct stat record;
  int fd = open_locked(target, &record);
  if (fd < 0) {
    int status = cannot_write(path, fd == not_regular ? "not a regular file" : strerror(errno), unusable);
    free(target);
    return status;
  }
  char* bytes = nullptr;
  size_t n = 0;
  coverage all{};
  int status = 0;
  if (read_descriptor_bytes(fd, &bytes, &n) != 0) {
    status = cannot_write(path, strerror(errno), unusable);
  } else {
    status = parse(path, &all, bytes, n, 1);
    free(bytes);
  }
  if (status == 0 && append_coverage(&all, *run) != 0) status = no_memory();
  if (status == 0) {
    fold_coverage(&all);
    status = replace(path, target, record, all);
  }
  release_coverage(&all);
  close(fd);  // the lock goes with it, once FILE is the new sum
  free(target);
  return status;
}
