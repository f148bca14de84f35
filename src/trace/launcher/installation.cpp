// cond-trace's installation (installation.h).
#include "trace/launcher/installation.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "trace/launcher/end.h"
#include "trace/shared/joined.h"
#include "trace/shared/say.h"

// Derives both paths from the running executable's own location, not from argv[0] or PATH, and
// checks that they can be read before main opens or starts anything.
void find_installation(installation* found) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) end_with_failure(126, "cannot find its own file", "/proc/self/exe", errno);
  self[n] = '\0';
  *strrchr(self, '/') = '\0';
  // For /usr/bin/cond-trace, self is now /usr/bin, so this gives /usr/bin/../lib/bash, which
  // realpath turns into /usr/lib/bash.
  char* beside = joined(self, "/../lib/bash", "");
  if (beside == nullptr) end_without_memory();
  char lib[PATH_MAX];
  if (realpath(beside, lib) == nullptr)
    end_with_failure(126, "cannot find the tracing built-in's directory", beside, errno);
  free(beside);
  // The unchecked copies fit: lib holds at most PATH_MAX - 1 characters, and the two suffixes add
  // 16 of the 32 spare bytes.
  strcpy(found->loadable, lib);
  strcat(found->loadable, "/cond-trace");
  strcpy(found->startup, found->loadable);
  strcat(found->startup, ".bash");
  const char* const files[] = {found->loadable, found->startup};
  for (const char* file : files)
    if (access(file, R_OK) != 0) end_with_failure(126, "cannot find the tracing built-in", file, errno);
  // bash expands BASH_ENV as a word between double quotes.
  if (strpbrk(found->startup, "$`\\\"") != nullptr) {
    say("the start-up file's path holds $, `, \\ or \", which bash would expand in BASH_ENV: ",
        found->startup);
    end_launch(126);
  }
}
