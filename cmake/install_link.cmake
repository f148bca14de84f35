# The install-time link step: creates one relative symbolic link, included
# from the install script (cmake_install.cmake) by cond_install_link in
# cmake/install.cmake. Takes COND_LINK_DIR (relative to the install prefix,
# or absolute), COND_LINK_NAME and COND_LINK_TARGET (the link's contents,
# relative to its directory).

if(NOT IS_ABSOLUTE "${COND_LINK_DIR}")
  set(COND_LINK_DIR "${CMAKE_INSTALL_PREFIX}/${COND_LINK_DIR}")
endif()
set(cond_link_dir "$ENV{DESTDIR}${COND_LINK_DIR}")
set(cond_link "${cond_link_dir}/${COND_LINK_NAME}")
# A file under that name that is no link belongs to some other program
# (the bracket name is a common one); it is never replaced.
if(EXISTS "${cond_link}" AND NOT IS_SYMLINK "${cond_link}")
  message(FATAL_ERROR "${cond_link} exists and is not a symbolic link; cond does not replace it. "
                      "Install into another prefix, or remove that file first.")
endif()
file(MAKE_DIRECTORY "${cond_link_dir}")
if(IS_SYMLINK "${cond_link}")
  file(REMOVE "${cond_link}")
endif()
message(STATUS "Installing: ${cond_link} -> ${COND_LINK_TARGET}")
file(CREATE_LINK "${COND_LINK_TARGET}" "${cond_link}" SYMBOLIC)
# Listed like every installed file, so that uninstalling removes it too;
# CMake lists the files without DESTDIR, so does this.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${COND_LINK_DIR}/${COND_LINK_NAME}")
