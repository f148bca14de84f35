# 32-bit ARM with hardware floating point (Debian armhf) with Debian's
# g++-arm-linux-gnueabihf; its programs run under qemu-arm-static, also
# on an arm64 host, not all of which run 32-bit code.
#   cmake --preset release -B build-armhf --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(cond_cross_triplet arm-linux-gnueabihf)
set(cond_cross_qemu arm)
set(cond_cross_native_hosts "armv7l|armv8l")
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
