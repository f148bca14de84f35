# The Debian package, built by CPack from the install rules of
# cmake/install.cmake plus the package's own files (the debian component):
#   cd build && cpack -G DEB
# Two builds of the same commit give the same bytes: every time in it is
# the commit's (cmake/source_date.cmake), no mode follows the umask
# (cmake/package_staged_modes.cmake, cmake/package_member_modes.cmake), and
# CPack writes the files in sorted order, owned by root:root, with the
# compression named below.
#
# The package cannot put "[" beside cond: on Debian /usr/bin/[ and the page
# /usr/share/man/man1/[.1.gz belong to another, essential package, and dpkg
# refuses to install a file that another package owns. Diverting them would
# change what "[" runs for every script on the machine. Instead the package
# keeps the name in /usr/lib/cond/bin, and whoever wants it puts that
# directory in front of PATH; man then finds the page there as well, since
# it also looks in share/man beside each bin directory of PATH.
include("${CMAKE_CURRENT_LIST_DIR}/source_date.cmake")

# lib/cond, not the multiarch libdir: it holds no libraries, and its name
# is written in the package's documentation. The link targets below count
# its depth (two levels below the prefix).
set(COND_PACKAGE_PRIVATE_DIR lib/cond)

set(COND_PACKAGE_MAINTAINER "cond developers <cond@quillkit.invalid>" CACHE STRING
    "Maintainer field of the Debian package: name <address>")
set(COND_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the package (the part after the -)")

# --- the package's documents ----------------------------------------------------
set(deb_doc "${PROJECT_BINARY_DIR}/debian-doc")

# The copyright file in Debian's machine-readable format, from LICENSE: its
# copyright line, and its licence text with each line indented by one space
# and each blank line written as " .". Debian's short name for the MIT
# licence's text is Expat.
set(license_file "${PROJECT_SOURCE_DIR}/LICENSE")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${license_file}")
file(READ "${license_file}" license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "${license_file}: no line \"Copyright (c) ...\" followed by the licence text")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(CONFIGURE OUTPUT "${deb_doc}/copyright" CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: cond
Comment: cond is licensed under the MIT licence, whose text Debian calls Expat.

Files: *
Copyright: ${copyright_holders}
License: Expat
${license_text}
")

cond_source_date(changelog_date "%a, %d %b %Y %H:%M:%S +0000")
file(CONFIGURE OUTPUT "${deb_doc}/changelog.Debian" CONTENT
"cond (${PROJECT_VERSION}-${COND_PACKAGE_REVISION}) unstable; urgency=medium

  * Package cond ${PROJECT_VERSION}.

 -- ${COND_PACKAGE_MAINTAINER}  ${changelog_date}
")
set(cond_builtin_readme "")
if(COND_BASH_BUILTIN_TARGET)
  set(cond_builtin_readme "
The package also installs cond as a loadable built-in for bash,
/usr/lib/bash/cond: in a script, \"enable -f /usr/lib/bash/cond cond\" gives
the cond command inside the shell, and \"enable -f /usr/lib/bash/cond '['\"
also answers every \"[ ... ]\" of the script with cond (see cond(1),
INSIDE BASH).

/usr/bin/cond-trace runs a bash script unchanged with the tracing built-in
/usr/lib/bash/cond-trace in place of its tests, and writes for each test
where it stands, its words, its answer and why (cond-trace(1)). With
--coverage=FILE it counts how often each test was true and false, at its
place, into a tracefile that the lcov package's genhtml draws; --report FILE
lists the tests that went one way only.
")
endif()
file(CONFIGURE OUTPUT "${deb_doc}/README.Debian" CONTENT
"cond for Debian
---------------

The package installs /usr/bin/cond and its manual page cond(1), and
/usr/bin/cond-explain, which shows how cond read an expression and why it
came out true or false (cond-explain(1)).

The bracket name \"[\" cannot go into /usr/bin: there it is a file of
another, essential package. The package keeps it in /usr/${COND_PACKAGE_PRIVATE_DIR}/bin
instead, a link to /usr/bin/cond. To have \"[ ... ]\" in your scripts run cond,
put that directory first in PATH (and switch off your shell's built-in of
that name, in bash: enable -n [):

    PATH=/usr/${COND_PACKAGE_PRIVATE_DIR}/bin:$PATH

man then finds the page under both names.
${cond_builtin_readme}")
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
cond: statically-linked-binary [usr/bin/cond-explain]
")
  install(FILES "${deb_doc}/lintian-overrides" RENAME cond
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" COMPONENT debian EXCLUDE_FROM_ALL)
endif()
cond_install_link("${COND_PACKAGE_PRIVATE_DIR}/bin" "[" "../../../${CMAKE_INSTALL_BINDIR}/cond"
                  debian EXCLUDE_FROM_ALL)
if(EXISTS "${COND_MANUAL_PAGE}")
  cond_install_link("${COND_PACKAGE_PRIVATE_DIR}/${COND_MAN_DIR}" "[.1.gz"
                    "../../../../../${COND_MAN_DIR}/cond.1.gz" debian EXCLUDE_FROM_ALL)
endif()

# --- CPack ---------------------------------------------------------------------------
# CPack stamps the archives and every file in them with SOURCE_DATE_EPOCH
# when the environment has it; this file, which cpack reads first, gives it
# the source date unless the caller set one.
set(cpack_times "${PROJECT_BINARY_DIR}/cpack_source_date.cmake")
file(CONFIGURE OUTPUT "${cpack_times}" CONTENT
"if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} \"${COND_SOURCE_DATE_EPOCH}\")
endif()
")
set(CPACK_PROJECT_CONFIG_FILE "${cpack_times}")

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
# Modes that do not depend on the umask of whoever builds.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/package_staged_modes.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/package_member_modes.cmake")
# One package from the components that belong in it.
set(CPACK_COMPONENTS_ALL runtime debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_PACKAGE_NAME cond)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${COND_PACKAGE_REVISION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # cond_<version>-<revision>_<architecture>.deb
# The target's architecture (cmake/target_arch.cmake), not the building
# machine's, which is all that CPack would ask dpkg for.
if(COND_TARGET_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${COND_TARGET_DEB_ARCH}")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${COND_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)  # named, not left to CPack's default; dpkg's own choice
# The static binary needs no shared libraries; a dynamic one (COND_STATIC
# OFF) gets its dependencies from dpkg-shlibdeps.
if(COND_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
