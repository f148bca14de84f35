# cond as a loadable built-in of bash: the shared object "cond", built from
# the same layers as the program (compiled once more, position-independent
# and with every symbol hidden) with its own entry and the in-process
# ending. Installed as <prefix>/lib/bash/cond, beside Debian's other
# loadable built-ins, for "enable -f /usr/lib/bash/cond cond" (and '[').
#
# It needs bash's interface headers: loadables.h and the headers it
# includes (Debian's bash-builtins package puts loadables.h in
# /usr/lib/bash and the rest in /usr/include/bash). Without them the
# built-in is left out. It is also left out of the sanitizer build: the
# sanitizers' runtime must come first in a process, and bash is not built
# with it. The shared object is always built for the system's C library.
option(COND_BASH_BUILTIN "Build the loadable built-in for bash (needs bash-builtins)" ON)

# cond_builtin_left_out(WHY HOW): the one configure line that says that the
# built-in is left out and why, that cond and cond-explain do not need it,
# what is missing with it (cond-trace runs on it), and how to add it.
function(cond_builtin_left_out why how)
  set(tests "")
  if(COND_BUILD_TESTS)
    set(tests ", and the tests that run inside bash")
  endif()
  message(STATUS "cond: bash built-in left out${why}. cond and cond-explain are complete without it;"
                 " missing are the built-in (lib/bash/cond) and cond-trace, which runs on it${tests}. ${how}")
endfunction()

set(COND_BASH_BUILTIN_TARGET "")
set(COND_TRACE_LOADABLE_TARGET "")
if(NOT COND_BASH_BUILTIN)
  cond_builtin_left_out(" (COND_BASH_BUILTIN=OFF)" "To add them, configure with -DCOND_BASH_BUILTIN=ON.")
  return()
endif()
if(COND_SANITIZE)
  cond_builtin_left_out(" of the sanitizer build (bash cannot load the sanitizers' runtime)"
                        "The builds without sanitizers have them.")
  return()
endif()

# The tests load the built-in into the host's bash (tests/support/bash_host.cpp
# runs /bin/bash), which can only load an object of its own ELF class, byte
# order and machine. A cross build, or a 32-bit build on a 64-bit host,
# makes objects it cannot load: the built-in is left out of those.
function(cond_bash_can_load result reason)
  set(bash_file /bin/bash)
  set(dir "${CMAKE_BINARY_DIR}/CMakeFiles/cond_elf_probe")
  set(probe_file "${dir}/probe")
  file(WRITE "${dir}/probe.cpp" "int main() { return 0; }\n")
  try_compile(built "${dir}/build" SOURCES "${dir}/probe.cpp" COPY_FILE "${probe_file}")
  if(NOT EXISTS ${bash_file} OR NOT built)
    set(${result} OFF PARENT_SCOPE)
    set(${reason} "no ${bash_file}, or no program of this compiler, to compare" PARENT_SCOPE)
    return()
  endif()
  # ELF identity: class and byte order (bytes 4 and 5), machine (18 and 19).
  foreach(elf bash probe)
    file(READ "${${elf}_file}" header LIMIT 20 HEX)
    string(SUBSTRING "${header}" 8 4 class)
    string(SUBSTRING "${header}" 36 4 machine)
    set(${elf}_identity "${class} ${machine}")
  endforeach()
  if(bash_identity STREQUAL probe_identity)
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
    set(${reason} "${bash_file} cannot load the objects of this build (${CMAKE_SYSTEM_PROCESSOR}, ${CMAKE_SIZEOF_VOID_P}-byte pointers)"
        PARENT_SCOPE)
  endif()
endfunction()
cond_bash_can_load(loadable why)
if(NOT loadable)
  cond_builtin_left_out(": ${why}" "A build that /bin/bash can load has them.")
  return()
endif()

find_path(COND_BASH_LOADABLES_DIR loadables.h
          PATHS /usr/lib/bash /usr/include/bash /usr/local/include/bash NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          DOC "Directory of bash's loadables.h")
find_path(COND_BASH_INCLUDE_DIR builtins.h
          PATHS /usr/include/bash /usr/local/include/bash NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          DOC "Directory of bash's built-in headers (builtins.h, shell.h)")
if(NOT EXISTS "${COND_BASH_LOADABLES_DIR}/loadables.h" OR NOT EXISTS "${COND_BASH_INCLUDE_DIR}/builtins.h")
  cond_builtin_left_out(": bash's loadables.h not found"
                        "To add them, install bash-builtins (scripts/setup-deps.sh tests) and configure again.")
  return()
endif()

cond_layers(_pic -fPIC -fvisibility=hidden -fvisibility-inlines-hidden)

set(src ${PROJECT_SOURCE_DIR}/src/invocation)
add_library(cond_bash_builtin MODULE ${src}/bash_builtin.cpp)
target_link_libraries(cond_bash_builtin PRIVATE cond_in_process_pic)
# bash's headers as system headers: their style is not ours to warn about.
target_include_directories(cond_bash_builtin SYSTEM PRIVATE
  ${COND_BASH_LOADABLES_DIR} ${COND_BASH_INCLUDE_DIR} ${COND_BASH_INCLUDE_DIR}/include
  ${COND_BASH_INCLUDE_DIR}/builtins)
target_compile_options(cond_bash_builtin PRIVATE ${COND_CODE_FLAGS} -fvisibility=hidden)
# Only the two records are exported; every reference must be resolved by
# the C library (nothing of bash's is used), and the C++ runtime is not
# linked, since nothing of it is used either.
target_link_options(cond_bash_builtin PRIVATE
  -Wl,--version-script=${src}/bash_builtin.exports -Wl,--exclude-libs,ALL -Wl,-z,defs
  -Wl,--as-needed -Wl,-z,relro -Wl,-z,now)
set_target_properties(cond_bash_builtin PROPERTIES
  OUTPUT_NAME cond PREFIX "" SUFFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bash  # BASH_LOADABLES_PATH=build/bash
  LINK_DEPENDS ${src}/bash_builtin.exports)
set(COND_BASH_BUILTIN_TARGET cond_bash_builtin)

install(TARGETS cond_bash_builtin LIBRARY DESTINATION lib/bash COMPONENT runtime)

# The package's program is static and needs no library, but the built-in
# (and the tracing loadable, and cond-trace's launcher) is linked against
# the C library: the package depends on it, at the version this build was
# made with (a bound that always holds, if not the lowest one). The version is the one in the target's own headers, which
# the built-in was compiled against.
if(NOT DEFINED CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(probe "${CMAKE_BINARY_DIR}/CMakeFiles/cond_glibc_version.cpp")
  file(WRITE "${probe}" "#include <features.h>\nglibc __GLIBC__ __GLIBC_MINOR__\n")
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} -E -P "${probe}" OUTPUT_VARIABLE libc_version
                  ERROR_QUIET)
  if(libc_version MATCHES "glibc ([0-9]+) ([0-9]+)")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})")
  endif()
endif()
