# Installation of cond like a system tool: the binary under both of its
# names, the manual page under both names, an uninstall target that removes
# what the install manifest lists, and the Debian package built by CPack
# from the same rules.
#
# The file also serves two steps that run later, in CMake's script mode:
# with COND_LINK_NAME set (from the install rules below) it creates one
# symbolic link at install time, and with COND_UNINSTALL_MANIFEST set (from
# the uninstall target) it removes the installed files.

# --- install time: one relative symbolic link -------------------------------
# Takes COND_LINK_DIR (relative to the install prefix, or absolute),
# COND_LINK_NAME and COND_LINK_TARGET (the link's contents, relative to its
# directory).
if(DEFINED COND_LINK_NAME)
  if(NOT IS_ABSOLUTE "${COND_LINK_DIR}")
    set(COND_LINK_DIR "${CMAKE_INSTALL_PREFIX}/${COND_LINK_DIR}")
  endif()
  set(link_dir "$ENV{DESTDIR}${COND_LINK_DIR}")
  set(link "${link_dir}/${COND_LINK_NAME}")
  # A file under that name that is no link belongs to some other program
  # (the bracket name is a common one); it is never replaced.
  if(EXISTS "${link}" AND NOT IS_SYMLINK "${link}")
    message(FATAL_ERROR "${link} exists and is not a symbolic link; cond does not replace it. "
                        "Install into another prefix, or remove that file first.")
  endif()
  file(MAKE_DIRECTORY "${link_dir}")
  if(IS_SYMLINK "${link}")
    file(REMOVE "${link}")
  endif()
  message(STATUS "Installing: ${link} -> ${COND_LINK_TARGET}")
  file(CREATE_LINK "${COND_LINK_TARGET}" "${link}" SYMBOLIC)
  # Listed like every installed file, so that uninstalling removes it too;
  # CMake lists the files without DESTDIR, so does this.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${COND_LINK_DIR}/${COND_LINK_NAME}")
  return()
endif()

# --- uninstall: remove exactly the files of the manifest --------------------
if(DEFINED COND_UNINSTALL_MANIFEST)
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
  return()
endif()

# --- configure time: the install rules ---------------------------------------
include(GNUInstallDirs)

# What goes where, by component:
#   runtime  cond and its manual page: every install, and the package.
#   bracket  the name "[" for the binary and the page, beside them in bin/
#            and man1/: every plain install (cmake --install).
#   debian   the package's own files (EXCLUDE_FROM_ALL): copyright,
#            changelog, and the name "[" in a directory of its own.
# The package cannot put "[" beside cond: on Debian /usr/bin/[ and the page
# /usr/share/man/man1/[.1.gz belong to another, essential package, and dpkg
# refuses to install a file that another package owns. Diverting them would
# change what "[" runs for every script on the machine. Instead the package
# keeps the name in /usr/lib/cond/bin, and whoever wants it puts that
# directory in front of PATH; man then finds the page there as well, since
# it also looks in share/man beside each bin directory of PATH.
#
# lib/cond, not the multiarch libdir: it holds no libraries, and its name
# is written in the package's documentation. The link targets below count
# its depth (two levels below the prefix).
set(COND_PACKAGE_PRIVATE_DIR lib/cond)

install(TARGETS cond RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
# A stripped install (cmake --install --strip, and the package) also drops
# the compiler's .comment and .note sections, as Debian's own tools do.
install(CODE "if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/cond\")
endif()" COMPONENT runtime)

# cond_install_link(dir name target component [EXCLUDE_FROM_ALL]): a
# relative symbolic link dir/name -> target, made at install time.
function(cond_install_link dir name target component)
  install(CODE "set(COND_LINK_DIR \"${dir}\")
set(COND_LINK_NAME \"${name}\")
set(COND_LINK_TARGET \"${target}\")
include(\"${CMAKE_CURRENT_FUNCTION_LIST_FILE}\")
unset(COND_LINK_NAME)"
          COMPONENT ${component} ${ARGN})
endfunction()

cond_install_link("${CMAKE_INSTALL_BINDIR}" "[" "cond" bracket)

# The manual page, compressed as Debian wants it (-n: no name or time
# stamp, so the same page gives the same bytes); man reads it either way.
set(COND_MANUAL_PAGE "${PROJECT_SOURCE_DIR}/man/cond.1" CACHE FILEPATH "Manual page source")
set(man_dir "${CMAKE_INSTALL_MANDIR}/man1")
if(EXISTS "${COND_MANUAL_PAGE}")
  set(man_gz "${PROJECT_BINARY_DIR}/man/cond.1.gz")
  add_custom_command(OUTPUT "${man_gz}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${COND_MANUAL_PAGE}" "${PROJECT_BINARY_DIR}/man/cond.1"
    COMMAND gzip -9nf "${PROJECT_BINARY_DIR}/man/cond.1"
    DEPENDS "${COND_MANUAL_PAGE}"
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(cond_manual_page ALL DEPENDS "${man_gz}")
  install(FILES "${man_gz}" DESTINATION "${man_dir}" COMPONENT runtime)
  cond_install_link("${man_dir}" "[.1.gz" "cond.1.gz" bracket)
else()
  message(WARNING "No manual page at ${COND_MANUAL_PAGE}; it will not be installed")
endif()

# --- uninstall target ---------------------------------------------------------
add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" "-DCOND_UNINSTALL_MANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt"
          -P "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Removing the files listed in install_manifest.txt"
  VERBATIM)

# --- Debian package -------------------------------------------------------------
set(COND_PACKAGE_MAINTAINER "cond developers <cond@quillkit.invalid>" CACHE STRING
    "Maintainer field of the Debian package: name <address>")
set(COND_PACKAGE_COPYRIGHT "the Olm quillkit developers" CACHE STRING
    "Copyright holder named in the package's copyright file")
set(COND_PACKAGE_LICENSE "All rights reserved." CACHE STRING
    "License statement of the package's copyright file")
set(COND_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the package (the part after the -)")

# The changelog's date: SOURCE_DATE_EPOCH when the build sets one, so that a
# reproducible build gets the same package.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP copyright_year "%Y" UTC)
set(deb_doc "${PROJECT_BINARY_DIR}/debian-doc")
file(CONFIGURE OUTPUT "${deb_doc}/copyright" CONTENT
"cond ${PROJECT_VERSION}: ${PROJECT_DESCRIPTION}

Copyright (C) ${copyright_year} ${COND_PACKAGE_COPYRIGHT}

${COND_PACKAGE_LICENSE}
")
file(CONFIGURE OUTPUT "${deb_doc}/changelog.Debian" CONTENT
"cond (${PROJECT_VERSION}-${COND_PACKAGE_REVISION}) unstable; urgency=medium

  * Package cond ${PROJECT_VERSION}.

 -- ${COND_PACKAGE_MAINTAINER}  ${changelog_date}
")
file(CONFIGURE OUTPUT "${deb_doc}/README.Debian" CONTENT
"cond for Debian
---------------

The package installs /usr/bin/cond and its manual page cond(1).

The bracket name \"[\" cannot go into /usr/bin: there it is a file of
another, essential package. The package keeps it in /usr/${COND_PACKAGE_PRIVATE_DIR}/bin
instead, a link to /usr/bin/cond. To have \"[ ... ]\" in your scripts run cond,
put that directory first in PATH (and switch off your shell's built-in of
that name, in bash: enable -n [):

    PATH=/usr/${COND_PACKAGE_PRIVATE_DIR}/bin:$PATH

man then finds the page under both names.
")
add_custom_command(OUTPUT "${deb_doc}/changelog.Debian.gz"
  COMMAND gzip -9nkf "${deb_doc}/changelog.Debian"
  DEPENDS "${deb_doc}/changelog.Debian"
  VERBATIM)
add_custom_target(cond_debian_doc ALL DEPENDS "${deb_doc}/changelog.Debian.gz")

install(FILES "${deb_doc}/copyright" "${deb_doc}/changelog.Debian.gz" "${deb_doc}/README.Debian"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/cond" COMPONENT debian EXCLUDE_FROM_ALL)
if(COND_STATIC)
  # Static on purpose (see src/CMakeLists.txt), which lintian reports as an
  # error unless the package says so.
  file(CONFIGURE OUTPUT "${deb_doc}/lintian-overrides" CONTENT
"# Linked statically on purpose: almost all of cond's cost is process
# start-up, which the dynamic loader would dominate.
cond: statically-linked-binary [usr/bin/cond]
")
  install(FILES "${deb_doc}/lintian-overrides" RENAME cond
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" COMPONENT debian EXCLUDE_FROM_ALL)
endif()
cond_install_link("${COND_PACKAGE_PRIVATE_DIR}/bin" "[" "../../../${CMAKE_INSTALL_BINDIR}/cond"
                  debian EXCLUDE_FROM_ALL)
if(EXISTS "${COND_MANUAL_PAGE}")
  cond_install_link("${COND_PACKAGE_PRIVATE_DIR}/${man_dir}" "[.1.gz"
                    "../../../../../${man_dir}/cond.1.gz" debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cond)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${COND_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
"cond evaluates one conditional expression given as its arguments and answers
only with its exit status: file checks, string and integer comparisons, file
comparisons, and the connectives ! -a -o with parentheses. Run under the
bracket name, it wants a closing bracket as its last argument; the package
keeps that name in /usr/${COND_PACKAGE_PRIVATE_DIR}/bin, out of the way.")
# No square brackets in the text above: CPack handles it as a CMake list,
# which treats brackets specially.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# One package from the components that belong in it.
set(CPACK_COMPONENTS_ALL runtime debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_PACKAGE_NAME cond)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${COND_PACKAGE_REVISION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${COND_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The static binary needs no shared libraries; a dynamic one (COND_STATIC
# OFF) gets its dependencies from dpkg-shlibdeps.
if(COND_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
