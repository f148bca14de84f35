# 64-bit ARM (Debian arm64) with Debian's g++-aarch64-linux-gnu; its
# programs run under qemu-aarch64-static on any other host.
#   cmake --preset release -B build-aarch64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cond_cross_triplet aarch64-linux-gnu)
set(cond_cross_qemu aarch64)
set(cond_cross_native_hosts "aarch64|arm64")
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
