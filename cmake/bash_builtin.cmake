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

set(COND_BASH_BUILTIN_TARGET "")
if(NOT COND_BASH_BUILTIN)
  message(STATUS "cond: bash built-in left out (COND_BASH_BUILTIN=OFF)")
  return()
endif()
if(COND_SANITIZE)
  message(STATUS "cond: bash built-in left out of the sanitizer build (bash cannot load the sanitizers' runtime)")
  return()
endif()

find_path(COND_BASH_LOADABLES_DIR loadables.h
          PATHS /usr/lib/bash /usr/include/bash /usr/local/include/bash NO_DEFAULT_PATH
          DOC "Directory of bash's loadables.h")
find_path(COND_BASH_INCLUDE_DIR builtins.h
          PATHS /usr/include/bash /usr/local/include/bash NO_DEFAULT_PATH
          DOC "Directory of bash's built-in headers (builtins.h, shell.h)")
if(NOT EXISTS "${COND_BASH_LOADABLES_DIR}/loadables.h" OR NOT EXISTS "${COND_BASH_INCLUDE_DIR}/builtins.h")
  message(STATUS "cond: bash built-in left out: bash's loadables.h not found (install bash-builtins)")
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
# is linked against the C library: the package depends on it, at the
# version this build was made with (a bound that always holds, if not the
# lowest one).
if(NOT DEFINED CPACK_DEBIAN_PACKAGE_DEPENDS)
  execute_process(COMMAND getconf GNU_LIBC_VERSION OUTPUT_VARIABLE libc_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(libc_version MATCHES "^glibc ([0-9]+\\.[0-9]+)")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${CMAKE_MATCH_1})")
  endif()
endif()
