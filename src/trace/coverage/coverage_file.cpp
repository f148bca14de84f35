// The coverage file on disk (coverage_file.h).
#include "trace/coverage/coverage_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/decimal.h"
#include "trace/coverage/source_marks.h"
#include "trace/coverage/tracefile.h"
#include "trace/shared/file_bytes.h"
#include "trace/shared/joined.h"
#include "trace/shared/say.h"

namespace {

const int unusable = 2;
const int failed = 1;

int no_memory() {
  say_no_memory();
  return failed;
}

int cannot_write(const char* path, const char* why, int status) {
  say("cannot write coverage to ", path, ": ", why);
  return status;
}

int cannot_write(const char* path, const char* a, const char* b, const char* c, const char* d, int status) {
  say("cannot write coverage to ", path, ": ", a, b, c, d);
  return status;
}

// A new file cannot be made beside target: the message names its folder,
// by its absolute path where it has one.
int folder_refuses(const char* path, const char* target, int error, int status) {
  const char* slash = strrchr(target, '/');
  char* folder = slash == nullptr  ? strdup(".")
                 : slash == target ? strdup("/")
                                   : strndup(target, static_cast<size_t>(slash - target));
  char* absolute = folder != nullptr ? realpath(folder, nullptr) : nullptr;
  if (folder == nullptr) return no_memory();
  status = cannot_write(path, "no new file can be made in its folder ",
                        absolute != nullptr ? absolute : folder, ": ", strerror(error), status);
  free(absolute);
  free(folder);
  return status;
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
// new block, or null with a message said and the status in *status.
char* file_to_replace(const char* path, int* status) {
  struct stat link;
  if (lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) {
    char* copy = strdup(path);
    if (copy == nullptr) *status = no_memory();
    return copy;
  }
  char* target = realpath(path, nullptr);
  if (target != nullptr) return target;
  int error = errno;
  char named[PATH_MAX];
  ssize_t n = readlink(path, named, sizeof named - 1);
  named[n > 0 ? n : 0] = '\0';
  if (error == ENOENT)
    *status = cannot_write(path, "a symbolic link to ", named, ", which does not exist", "", unusable);
  else
    *status = cannot_write(path, "a symbolic link to ", named, ": ", strerror(error), unusable);
  return nullptr;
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
    int status = folder_refuses(path, target, errno, unusable);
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
  int status = fd >= 0 ? 0 : folder_refuses(path, target, errno, unusable);
  if (fd >= 0) {
    close(fd);
    unlink(name);
  }
  free(name);
  return status;
}

// A source that is gone: its file is left out of the sum, where genhtml
// would find nothing to draw.
int still_there(const char* file, void* /*context*/) {
  struct stat record;
  return stat(file, &record) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The merge of the run, whose sources' marks are read, into FILE, locked
// while it is read, summed and replaced.
int merge_marked(const char* path, const coverage* run, const source_marks& marks, merge_summary* summary) {
  int status = 0;
  char* target = file_to_replace(path, &status);
  if (target == nullptr) return status;
  struct stat record;
  int fd = open_locked(target, &record);
  if (fd < 0) {
    status = cannot_write(path, fd == not_regular ? "not a regular file" : strerror(errno), unusable);
    free(target);
    return status;
  }
  char* bytes = nullptr;
  size_t n = 0;
  coverage all{};
  if (read_descriptor_bytes(fd, &bytes, &n) != 0) {
    status = cannot_write(path, strerror(errno), unusable);
  } else {
    status = parse(path, &all, bytes, n, 1);
    free(bytes);
  }
  for (size_t i = 0; i < all.branch_count; ++i) all.branches[i].old = 1;
  if (status == 0 && append_coverage(&all, *run) != 0) status = no_memory();
  if (status == 0) {
    fold_coverage(&all);
    if (drop_excluded(&all, marks) != 0) status = no_memory();
    settle_line_hits(&all);
  }
  if (status == 0) {
    merge_summary sum = {0, 0, drop_files(&all, still_there, nullptr)};
    sum.sites = count_sites(all, &sum.fresh);
    status = replace(path, target, record, all);
    if (status == 0 && summary != nullptr) *summary = sum;
  }
  release_coverage(&all);
  close(fd);  // the lock goes with it, once FILE is the new sum
  free(target);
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
  int status = 0;
  char* target = file_to_replace(path, &status);
  if (target == nullptr) return status;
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

int merge_into_coverage_file(const char* path, coverage* run, merge_summary* summary) {
  // The run's lines take the checksums of their texts, and its files'
  // markers are read, before FILE is locked: their sources are read once,
  // and not while other merges wait.
  fold_coverage(run);
  source_marks marks = {};
  const int status =
      read_source_marks(run, &marks) != 0 ? no_memory() : merge_marked(path, run, marks, summary);
  release_source_marks(&marks);
  return status;
}
