// Real file-system fixtures for the tests: files with given content and
// mode, named pipes, sockets, and modification times set to the nanosecond.
// The helpers assert (so call them under ASSERT_NO_FATAL_FAILURE where the
// test must stop on a failure).
#pragma once

#include <sys/types.h>

#include <string>

// Creates (or truncates) a regular file with the given content and mode;
// the mode is set exactly, whatever the umask.
void write_file(const std::string& path, const std::string& content, mode_t mode = 0644);

// Named pipe at the path.
void make_fifo(const std::string& path);

// Unix-domain socket bound to the path; the socket file stays after the
// descriptor is closed.
void make_socket(const std::string& path);

// Sets the modification time to sec/nsec (access time too) and reads it back;
// false when the file system did not keep exactly that time.
bool set_mtime(const std::string& path, long long sec, long nsec, bool follow_links = true);
