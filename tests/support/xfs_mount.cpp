#include "xfs_mount.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fixtures.h"
#include "run.h"

namespace {

// Three allocation groups of one block more than 2^27 blocks of 4 KiB: the
// group's block number then takes 28 bits, and with 8 inodes a block the
// third group (number 2) starts at inode 2 << 31 = 2^32.
const long long group_bytes = (1LL << 39) + 4096;
const int group_count = 3;

std::string find_mkfs_xfs() {
  for (const char* path : {"/usr/sbin/mkfs.xfs", "/sbin/mkfs.xfs"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

std::string failed(const std::string& step) { return step + ": " + std::strerror(errno); }

}  // namespace

xfs_mount::xfs_mount() : mount_point_(dir_ / "mnt") { set_up(); }

xfs_mount::~xfs_mount() {
  if (mounted_ && umount2(mount_point_.c_str(), 0) != 0) umount2(mount_point_.c_str(), MNT_DETACH);
}

void xfs_mount::set_up() {
  if (geteuid() != 0) {
    why_not_ = "mounting a file system image needs root";
    return;
  }
  const std::string mkfs = find_mkfs_xfs();
  if (mkfs.empty()) {
    why_not_ = "mkfs.xfs is not installed (Debian package xfsprogs)";
    return;
  }
  const std::string image = dir_ / "xfs.img";
  int fd = open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, group_bytes * group_count) != 0) {
    why_not_ = failed("cannot make a sparse image of 1.5 TiB in " + dir_.path());
    if (fd >= 0) close(fd);
    return;
  }
  run_result made = run_program(
      mkfs, {"-q", "-f", "-K", "-d", "agcount=" + std::to_string(group_count), "-l", "size=64m", image});
  if (made.status != 0) {
    why_not_ = "mkfs.xfs failed: " + made.err + made.child_error;
    close(fd);
    return;
  }
  std::string device;
  int loop = attach_loop(fd, device);
  close(fd);
  if (loop < 0) return;
  if (mkdir(mount_point_.c_str(), 0755) != 0 ||
      mount(device.c_str(), mount_point_.c_str(), "xfs", 0, nullptr) != 0)
    why_not_ = failed("the kernel does not mount the XFS image on " + device);
  else
    mounted_ = true;
  // The loop device clears itself at its last close: here when the mount
  // failed, at the unmount otherwise.
  if (!mounted_) ioctl(loop, LOOP_CLR_FD, 0);
  close(loop);
}

// Attaches the image to a free loop device, marked to clear itself when it
// is last closed, and returns the device open (so that it stays attached
// until the mount holds it), or -1 with why_not_ set. Another process may
// take the device that the control reported free before this one does, so
// a few are tried.
int xfs_mount::attach_loop(int image, std::string& device) {
  int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    why_not_ = failed("no loop devices here: /dev/loop-control");
    return -1;
  }
  int attached = -1;
  for (int attempt = 0; attempt < 8 && attached < 0 && why_not_.empty(); ++attempt) {
    int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      why_not_ = failed("no free loop device");
      break;
    }
    device = "/dev/loop" + std::to_string(number);
    int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      why_not_ = failed("the free loop device " + device + " cannot be opened");
    } else if (ioctl(fd, LOOP_SET_FD, image) != 0) {
      if (errno != EBUSY) why_not_ = failed("cannot attach the image to " + device);
      close(fd);
    } else {
      loop_info64 info{};
      info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (ioctl(fd, LOOP_SET_STATUS64, &info) == 0) {
        attached = fd;
      } else {
        why_not_ = failed("cannot mark " + device + " to clear itself");
        ioctl(fd, LOOP_CLR_FD, 0);
        close(fd);
      }
    }
  }
  close(control);
  if (attached < 0 && why_not_.empty())
    why_not_ = "every free loop device was taken by another process first";
  return attached;
}

std::string file_above_32_bit_inodes(const xfs_mount& fs) {
  // XFS gives each new directory the next allocation group in turn, and
  // a file the group of its directory.
  for (int i = 0; i < 2 * group_count; ++i) {
    const std::string sub = fs.path() + "/d" + std::to_string(i);
    const std::string file = sub + "/file";
    struct stat record;
    if (mkdir(sub.c_str(), 0755) != 0) return "";
    write_file(file, "content");
    if (stat(file.c_str(), &record) == 0 && record.st_ino > 0xffffffffULL) return file;
  }
  return "";
}
