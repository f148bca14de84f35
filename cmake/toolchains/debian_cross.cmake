# What every toolchain file of this folder shares: Debian's cross compiler
# for one target, its libraries and headers under /usr/<triplet>, and
# Debian's qemu-user to run what the build made where the host cannot.
# A toolchain file sets, before it includes this one:
#   CMAKE_SYSTEM_PROCESSOR  the target's processor, as uname -m names it
#   cond_cross_triplet      the GNU triplet of Debian's cross compiler
#                           (gcc-<triplet>, g++-<triplet>)
#   cond_cross_qemu         qemu-user's name for the target (qemu-<name>-static)
#   cond_cross_native_hosts host processors that run the target's programs
#                           themselves (a regular expression)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${cond_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cond_cross_triplet}-g++)

# Libraries, headers and CMake packages of the target only; the build's
# tools (ninja, nm, qemu, bash) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${cond_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs run under qemu-user (Debian's qemu-user-static), by
# ctest and by the test discovery, with the target's dynamic loader and
# libraries from /usr/<triplet> (-L). The programs they start themselves
# (the built cond, static) reach qemu through binfmt_misc.
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(${cond_cross_native_hosts})$")
  find_program(COND_CROSS_EMULATOR qemu-${cond_cross_qemu}-static
               DOC "qemu-user for the target (Debian package qemu-user-static)")
  if(NOT COND_CROSS_EMULATOR)
    set(COND_CROSS_EMULATOR qemu-${cond_cross_qemu}-static)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${COND_CROSS_EMULATOR} -L /usr/${cond_cross_triplet})
  # The same root for the target's programs that binfmt_misc starts under
  # qemu: the helpers a test runs, and the test program itself when a
  # death test starts it anew. qemu takes it from the environment
  # (tests/CMakeLists.txt gives it to every test).
  set(COND_CROSS_LD_PREFIX /usr/${cond_cross_triplet})
endif()
