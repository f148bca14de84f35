# The install rules: cond and its manual page, the bracket name "[" for
# both beside them, cond-explain and its page, and the uninstall target that removes what the install
# manifest lists. The Debian package (cmake/debian_package.cmake) is made
# from the same rules.
include(GNUInstallDirs)

# Everything that looks "[" up through PATH (find -exec [, xargs [, env [)
# runs cond once that name is in a directory of PATH; a user's prefix such
# as ~/.local/bin comes first in PATH on Debian. OFF leaves the name, and
# its page, out of a plain install.
option(COND_INSTALL_BRACKET "cmake --install also installs the name \"[\" for cond and its page" ON)

# What goes where, by component:
#   runtime  cond and its manual page: every install, and the package.
#   bracket  the name "[" for the binary and the page, beside them in bin/
#            and man1/: a plain install (cmake --install) unless
#            COND_INSTALL_BRACKET is OFF; --component bracket installs it
#            anyway.
#   debian   the package's own files (cmake/debian_package.cmake).
install(TARGETS cond RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
# A stripped install (cmake --install --strip, and the package) also drops
# the compiler's .comment and .note sections, as Debian's own tools do.
install(CODE "if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/cond\")
endif()" COMPONENT runtime)

# cond_install_link(dir name target component [EXCLUDE_FROM_ALL]): a
# relative symbolic link dir/name -> target, made at install time by
# cmake/install_link.cmake.
set(COND_INSTALL_LINK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/install_link.cmake")
function(cond_install_link dir name target component)
  install(CODE "set(COND_LINK_DIR \"${dir}\")
set(COND_LINK_NAME \"${name}\")
set(COND_LINK_TARGET \"${target}\")
include(\"${COND_INSTALL_LINK_SCRIPT}\")
unset(COND_LINK_DIR)
unset(COND_LINK_NAME)
unset(COND_LINK_TARGET)"
          COMPONENT ${component} ${ARGN})
endfunction()

set(bracket_install)
if(NOT COND_INSTALL_BRACKET)
  set(bracket_install EXCLUDE_FROM_ALL)
endif()
cond_install_link("${CMAKE_INSTALL_BINDIR}" "[" "cond" bracket ${bracket_install})

# The manual page, compressed as Debian wants it (-n: no name or time
# stamp, so the same page gives the same bytes); man reads it either way.
set(COND_MANUAL_PAGE "${PROJECT_SOURCE_DIR}/man/cond.1" CACHE FILEPATH "Manual page source")
set(COND_MAN_DIR "${CMAKE_INSTALL_MANDIR}/man1")
if(EXISTS "${COND_MANUAL_PAGE}")
  set(man_gz "${PROJECT_BINARY_DIR}/man/cond.1.gz")
  add_custom_command(OUTPUT "${man_gz}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${COND_MANUAL_PAGE}" "${PROJECT_BINARY_DIR}/man/cond.1"
    COMMAND gzip -9nf "${PROJECT_BINARY_DIR}/man/cond.1"
    DEPENDS "${COND_MANUAL_PAGE}"
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(cond_manual_page ALL DEPENDS "${man_gz}")
  install(FILES "${man_gz}" DESTINATION "${COND_MAN_DIR}" COMPONENT runtime)
  cond_install_link("${COND_MAN_DIR}" "[.1.gz" "cond.1.gz" bracket ${bracket_install})
else()
  message(WARNING "No manual page at ${COND_MANUAL_PAGE}; it will not be installed")
endif()

# cond-explain and its manual page, installed wherever cond is.
install(TARGETS cond-explain RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
install(CODE "if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/cond-explain\")
endif()" COMPONENT runtime)
set(explain_man_gz "${PROJECT_BINARY_DIR}/man/cond-explain.1.gz")
add_custom_command(OUTPUT "${explain_man_gz}"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/man/cond-explain.1" "${PROJECT_BINARY_DIR}/man/cond-explain.1"
  COMMAND gzip -9nf "${PROJECT_BINARY_DIR}/man/cond-explain.1"
  DEPENDS "${PROJECT_SOURCE_DIR}/man/cond-explain.1"
  COMMENT "Compressing the manual page of cond-explain"
  VERBATIM)
add_custom_target(cond_explain_manual_page ALL DEPENDS "${explain_man_gz}")
install(FILES "${explain_man_gz}" DESTINATION "${COND_MAN_DIR}" COMPONENT runtime)

add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" "-DCOND_UNINSTALL_MANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt"
          -P "${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake"
  COMMENT "Removing the files listed in install_manifest.txt"
  VERBATIM)
