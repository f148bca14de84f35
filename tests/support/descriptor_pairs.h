// Pairs of connected descriptors for a child's standard streams: a
// pseudo-terminal (a real terminal without a console) and a pipe. Both ends
// close when the holder goes away.
#pragma once

struct pseudo_terminal {
  int master = -1;
  int slave = -1;
  bool unlocked = false;  // a master was allocated, granted and unlocked
  pseudo_terminal();
  ~pseudo_terminal();
  pseudo_terminal(const pseudo_terminal&) = delete;
  pseudo_terminal& operator=(const pseudo_terminal&) = delete;
  bool ok() const { return slave >= 0; }  // both ends are open
};

struct pipe_pair {
  int read_end = -1;
  int write_end = -1;
  pipe_pair();
  ~pipe_pair();
  pipe_pair(const pipe_pair&) = delete;
  pipe_pair& operator=(const pipe_pair&) = delete;
};
