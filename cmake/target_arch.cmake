# The target's names in Debian, for the C library choice and the package:
#   COND_TARGET_MULTIARCH  its multiarch triplet (x86_64-linux-gnu,
#                          i386-linux-gnu, aarch64-linux-gnu, ...): where
#                          its libraries live, musl's among them
#   COND_TARGET_DEB_ARCH   its Debian architecture (amd64, i386, arm64, ...):
#                          the package's, and the suffix of a foreign
#                          package's name (musl-dev:arm64); empty when unknown
#   COND_HOST_DEB_ARCH     the Debian architecture of the machine building
# Both come from the compiler with the build's flags, so that a cross
# compiler, or a native one with -m32, names its own target and not the host.

separate_arguments(cond_target_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${cond_target_flags} -print-multiarch
                OUTPUT_VARIABLE COND_TARGET_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR COND_TARGET_MULTIARCH STREQUAL "")
  set(COND_TARGET_MULTIARCH "${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
if(COND_TARGET_MULTIARCH STREQUAL "")
  set(COND_TARGET_MULTIARCH "${CMAKE_SYSTEM_PROCESSOR}-linux-gnu")
endif()

# Debian's architecture of each multiarch triplet it ships.
set(cond_deb_arches
  x86_64-linux-gnu=amd64 i386-linux-gnu=i386 aarch64-linux-gnu=arm64 arm-linux-gnueabihf=armhf
  arm-linux-gnueabi=armel s390x-linux-gnu=s390x powerpc64le-linux-gnu=ppc64el
  mips64el-linux-gnuabi64=mips64el riscv64-linux-gnu=riscv64)
set(COND_TARGET_DEB_ARCH "")
foreach(pair ${cond_deb_arches})
  if(pair MATCHES "^${COND_TARGET_MULTIARCH}=(.+)$")
    set(COND_TARGET_DEB_ARCH "${CMAKE_MATCH_1}")
  endif()
endforeach()
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE COND_HOST_DEB_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(COND_TARGET_DEB_ARCH STREQUAL "" AND NOT CMAKE_CROSSCOMPILING)
  set(COND_TARGET_DEB_ARCH "${COND_HOST_DEB_ARCH}")
endif()
