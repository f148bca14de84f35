// A file system whose inode numbers go beyond 32 bits: an XFS image on a
// loop device, mounted for as long as the object lives. XFS numbers an
// inode by where it lies on the disk, its allocation group in the high
// bits; a sparse image of three groups of just over 512 GiB puts the third
// group's inodes above 2^32, while mkfs.xfs writes about 64 MiB of it.
// Making it needs root, a free loop device, mkfs.xfs (Debian's xfsprogs)
// and a kernel that mounts XFS; where one is missing, why_not() says so.
#pragma once

#include <string>

#include "temp_dir.h"

class xfs_mount {
 public:
  xfs_mount();
  // Unmounts, which frees the loop device; the image goes with dir_.
  ~xfs_mount();
  xfs_mount(const xfs_mount&) = delete;
  xfs_mount& operator=(const xfs_mount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }  // when not mounted
  const std::string& path() const { return mount_point_; }

 private:
  void set_up();
  int attach_loop(int image, std::string& device);

  temp_dir dir_;
  std::string mount_point_;
  std::string why_not_;
  bool mounted_ = false;
};

// The first of a few files made in fresh directories of the file system
// whose inode number is above 2^32, with its directory; empty when none is.
std::string file_above_32_bit_inodes(const xfs_mount& fs);
