# Uninstall: removes exactly the files that the install manifest lists. Run
# in script mode by the uninstall target (cmake/install.cmake):
#   cmake -DCOND_UNINSTALL_MANIFEST=<build>/install_manifest.txt -P uninstall.cmake
# DESTDIR, when set, is put in front of each file as the install did.

if(NOT EXISTS "${COND_UNINSTALL_MANIFEST}")
  message(FATAL_ERROR "No install manifest at ${COND_UNINSTALL_MANIFEST}: nothing was installed "
                      "from this build directory.")
endif()
# Line by line with string(FIND), not as a CMake list: a list does not
# split at a ";" that stands between "[" and "]", and "[" is one of the
# installed names.
file(READ "${COND_UNINSTALL_MANIFEST}" rest)
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    set(file "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${end} file)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endif()
  if(file STREQUAL "")
    continue()
  endif()
  set(file "$ENV{DESTDIR}${file}")
  # IS_SYMLINK as well: EXISTS follows a link, and a link whose target is
  # already gone must still be removed.
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  else()
    message(STATUS "Not there: ${file}")
  endif()
endwhile()
