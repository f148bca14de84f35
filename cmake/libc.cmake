# The C library the cond program is linked against.
#
# Nearly all of a run is process start-up, and a static glibc program spends
# as much again before main as the kernel's whole fork, exec and exit take.
# musl's start-up is a few hundred instructions, so the program is linked
# statically against musl whenever Debian's musl-tools is installed:
#
#   COND_LIBC=auto   musl when it is installed and usable, else glibc (default)
#   COND_LIBC=musl   musl, or a configure error
#   COND_LIBC=glibc  the system's glibc
#
# musl is used as Debian ships it: its specs file for gcc puts musl's headers
# and gcc's own (stddef.h, ...) in place of the system's, and its start files
# and libc.a in place of glibc's. The program's sources include only the C
# library's headers and use nothing from the C++ runtime, so the C++ compiler
# builds them against musl unchanged and the link leaves libstdc++ out.
#
# Only the program itself is affected: the tests, the in-process libraries
# and every helper keep the system toolchain. A dynamically linked build
# (COND_STATIC=OFF) uses the system's C library, and the sanitizer builds use
# glibc, whose runtimes need it.
#
# Sets, for src/CMakeLists.txt and the tests:
#   COND_LIBC_USED                musl or glibc: what the program is linked against
#   COND_PROGRAM_COMPILE_OPTIONS  compile options of the program and its layers
#   COND_PROGRAM_LINK_OPTIONS     link options of the program
#   COND_PROGRAM_LINK_LIBRARIES   libraries named explicitly at its link

set(COND_LIBC auto CACHE STRING "C library of the cond program: auto (musl when installed), musl or glibc")
set_property(CACHE COND_LIBC PROPERTY STRINGS auto musl glibc)
if(NOT COND_LIBC MATCHES "^(auto|musl|glibc)$")
  message(FATAL_ERROR "COND_LIBC is \"${COND_LIBC}\"; it must be auto, musl or glibc")
endif()

set(COND_PROGRAM_COMPILE_OPTIONS "")
set(COND_PROGRAM_LINK_OPTIONS "")
set(COND_PROGRAM_LINK_LIBRARIES "")

# cond_libc_fallback(reason): glibc instead of musl. An explicit request for
# musl that cannot be met stops the configure.
function(cond_libc_fallback reason)
  if(COND_LIBC STREQUAL "musl")
    message(FATAL_ERROR "COND_LIBC=musl: ${reason}")
  endif()
  set(cond_libc_reason " (${reason})" PARENT_SCOPE)
endfunction()

# The musl link, and how the program is laid out for the kernel:
#   -nodefaultlibs, then libc, libgcc and libc again by name: the C++
#     driver would add libstdc++ and libm, which the program does not use.
#     libgcc's helpers call back into the C library on some targets (32-bit
#     ARM's 64-bit division raises SIGFPE for a zero divisor), so the C
#     library comes after libgcc as well, as gcc's own default link has it.
#   no PIE: a static position-independent program relocates itself at every
#     start; at a fixed address there is nothing to relocate.
#   -z norelro: musl's static start-up never write-protects the RELRO part,
#     so all it did was cost the page alignment that splits the writable
#     data across two pages.
#   -z noseparate-code: headers, code and read-only data in one segment, so
#     that exec maps two segments instead of four; each mapping is a
#     measurable part of a run that does little else. The price is that the
#     read-only data is mapped executable too.
#   sections per function and --gc-sections: what the program does not call
#     stays out of the image.
set(cond_musl_compile -fno-pie -ffunction-sections -fdata-sections)
set(cond_musl_link -static -no-pie -nodefaultlibs -Wl,--gc-sections -Wl,-z,norelro -Wl,-z,noseparate-code)
set(cond_musl_libraries c gcc c)

# cond_find_musl(): sets COND_MUSL_SPECS (cached) when musl is installed,
# and cond_musl_missing to "" when a C++ program that uses the C library
# the way cond does links statically against it, else to the reason.
function(cond_find_musl)
  # Debian's multiarch name for the target's musl: x86_64-linux-gnu ->
  # x86_64-linux-musl, arm-linux-gnueabihf -> arm-linux-musleabihf. Its
  # files are the host's own, also those of a foreign architecture's
  # musl-dev, so the search is not moved under a cross build's root.
  string(REGEX REPLACE "-gnu" "-musl" triplet "${COND_TARGET_MULTIARCH}")
  find_file(COND_MUSL_SPECS musl-gcc.specs PATHS "/usr/lib/${triplet}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            DOC "musl's specs file for gcc (Debian package musl-dev, which musl-tools brings)")
  if(NOT COND_MUSL_SPECS)
    # For the host's own architecture musl-tools (which brings musl-dev);
    # for another, that architecture's musl-dev, which dpkg installs once
    # it knows the architecture.
    if(COND_TARGET_DEB_ARCH STREQUAL "" OR COND_TARGET_DEB_ARCH STREQUAL COND_HOST_DEB_ARCH)
      set(package musl-tools)
    else()
      set(package "musl-dev:${COND_TARGET_DEB_ARCH} (after dpkg --add-architecture ${COND_TARGET_DEB_ARCH})")
    endif()
    set(cond_musl_missing "musl for ${triplet} is not installed: install the Debian package ${package}" PARENT_SCOPE)
    return()
  endif()
  set(probe "${CMAKE_BINARY_DIR}/CMakeFiles/cond_musl_probe.cpp")
  file(WRITE "${probe}" [=[
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
int main(int argc, char** argv) {
  struct stat s;
  if (argc > 1 && stat(argv[1], &s) == 0) {
    struct iovec line[2] = {{argv[1], strlen(argv[1])}, {const_cast<char*>("\n"), 1}};
    writev(2, line, 2);
    // 64-bit division, as the integer words make: on a 32-bit target it is
    // libgcc's helper, whose division by zero raises a signal through libc.
    long long size = s.st_size, count = argc;
    return static_cast<int>(size / count + size % count) + isatty(1);
  }
  return isatty(1);
}
]=])
  try_compile(works "${CMAKE_BINARY_DIR}/CMakeFiles/cond_musl_probe" SOURCES "${probe}"
              COMPILE_DEFINITIONS -specs=${COND_MUSL_SPECS} ${cond_musl_compile} -fno-exceptions -fno-rtti
              LINK_OPTIONS -specs=${COND_MUSL_SPECS} ${cond_musl_link}
              LINK_LIBRARIES ${cond_musl_libraries}
              OUTPUT_VARIABLE log)
  if(works)
    set(cond_musl_missing "" PARENT_SCOPE)
  else()
    file(WRITE "${CMAKE_BINARY_DIR}/CMakeFiles/cond_musl_probe.log" "${log}")
    set(cond_musl_missing "a C++ program does not link against musl with ${COND_MUSL_SPECS}, see ${CMAKE_BINARY_DIR}/CMakeFiles/cond_musl_probe.log"
        PARENT_SCOPE)
  endif()
endfunction()

set(COND_LIBC_USED glibc)
set(cond_libc_reason "")
if(COND_LIBC STREQUAL "glibc")
  set(cond_libc_reason " (COND_LIBC=glibc)")
elseif(NOT COND_STATIC)
  cond_libc_fallback("COND_STATIC is OFF, and musl is only linked statically")
elseif(COND_SANITIZE)
  cond_libc_fallback("COND_SANITIZE is ON: the sanitizer runtimes need glibc")
elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  cond_libc_fallback("musl's specs file is for g++, the C++ compiler is ${CMAKE_CXX_COMPILER_ID}")
else()
  cond_find_musl()
  if(cond_musl_missing STREQUAL "")
    set(COND_LIBC_USED musl)
  else()
    cond_libc_fallback("${cond_musl_missing}")
    # What the fallback costs, for the one who could install musl.
    set(cond_libc_reason "${cond_libc_reason}: cond answers the same, but starts in about half the time with musl")
  endif()
endif()

# One line says what the configure settled on, and why when it is not musl;
# the cache keeps it for scripts that check a build directory.
set(COND_LIBC_USED ${COND_LIBC_USED} CACHE INTERNAL "The C library the cond program is linked against")
if(COND_LIBC_USED STREQUAL "musl")
  set(COND_PROGRAM_COMPILE_OPTIONS -specs=${COND_MUSL_SPECS} ${cond_musl_compile})
  set(COND_PROGRAM_LINK_OPTIONS -specs=${COND_MUSL_SPECS} ${cond_musl_link})
  set(COND_PROGRAM_LINK_LIBRARIES ${cond_musl_libraries})
  message(STATUS "cond: linked statically against musl (${COND_MUSL_SPECS})")
elseif(COND_STATIC AND NOT COND_SANITIZE)
  set(COND_PROGRAM_LINK_OPTIONS -static)
  message(STATUS "cond: linked statically against glibc${cond_libc_reason}")
else()
  # The sanitizer runtimes cannot be linked statically.
  message(STATUS "cond: linked dynamically against the system's C library${cond_libc_reason}")
endif()
