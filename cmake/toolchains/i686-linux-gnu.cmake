# 32-bit x86 (Debian i386) with Debian's g++-i686-linux-gnu. An x86_64
# host runs its programs itself.
#   cmake --preset release -B build-i686 --toolchain cmake/toolchains/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cond_cross_triplet i686-linux-gnu)
set(cond_cross_qemu i386)
set(cond_cross_native_hosts "x86_64|amd64|i[3-6]86")
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
