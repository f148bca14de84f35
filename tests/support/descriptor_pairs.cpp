#include "descriptor_pairs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

pseudo_terminal::pseudo_terminal() {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return;
  if (grantpt(master) != 0 || unlockpt(master) != 0) return;
  unlocked = true;
  const char* name = ptsname(master);
  if (name) slave = open(name, O_RDWR | O_NOCTTY);
}

pseudo_terminal::~pseudo_terminal() {
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
}

pipe_pair::pipe_pair() {
  int fds[2];
  if (pipe(fds) == 0) {
    read_end = fds[0];
    write_end = fds[1];
  }
}

pipe_pair::~pipe_pair() {
  if (read_end >= 0) close(read_end);
  if (write_end >= 0) close(write_end);
}
