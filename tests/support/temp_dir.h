// A fresh directory for one test's fixtures, removed with everything in it
// when the object goes away. It has mode 0755 and lies where every user can
// reach it, so that a child that changes to an ordinary user finds it too.
#pragma once

#include <string>
#include <sys/types.h>

// True when every directory from the root down to `dir` lets others
// search it: a user without any rights of its own can enter it.
bool every_user_can_enter(const std::string& dir);

class temp_dir {
 public:
  // Under TMPDIR when every user can enter that, under /tmp otherwise.
  temp_dir();
  // Under the given directory.
  explicit temp_dir(const std::string& base);
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  pid_t owner_;  // a forked child that exits normally leaves the directory alone
};
