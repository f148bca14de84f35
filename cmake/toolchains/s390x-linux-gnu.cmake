# 64-bit IBM Z (Debian s390x), the big-endian target, with Debian's
# g++-s390x-linux-gnu; its programs run under qemu-s390x-static elsewhere.
#   cmake --preset release -B build-s390x --toolchain cmake/toolchains/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cond_cross_triplet s390x-linux-gnu)
set(cond_cross_qemu s390x)
set(cond_cross_native_hosts "s390x")
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
