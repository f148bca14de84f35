# The install rules: cond and its manual page, the bracket name "[" for
# both beside them, cond-explain and its page, and the uninstall target
# that removes what the install manifest lists. The Debian package
# (cmake/debian_package.cmake) is made from the same rules.
include(GNUInstallDirs)

# Everything that looks "[" up through PATH (find -exec [, xargs [, env [)
# runs cond once that name is in a directory of PATH; a user's prefix such
# as ~/.local/bin comes first in an ordinary user's PATH on Debian, and
# /usr/local/bin before /usr/bin in everyone's. OFF leaves the name, and
# its page, out of a plain install.
option(COND_INSTALL_BRACKET "cmake --install also installs the name \"[\" for cond and its page" ON)

# What goes where, by component:
#   runtime  cond, cond-explain, cond-trace and their manual pages, and the
#            bash loadables: every install, and the package.
#   bracket  the name "[" for the binary and the page, beside them in bin/
#            and man1/: a plain install (cmake --install) unless
#            COND_INSTALL_BRACKET is OFF; --component bracket installs it
#            anyway.
#   debian   the package's own files (cmake/debian_package.cmake).
#
# cond_install_program(TARGET): the program into bin/. A stripped install
# (cmake --install --strip, and the package) also drops the compiler's
# .comment and .note sections, as Debian's own tools do.
function(cond_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}\")
endif()" COMPONENT runtime)
endfunction()
cond_install_program(cond)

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

# cond_install_page(SOURCE NAME TARGET): the manual page SOURCE installed
# as NAME.1.gz, compressed by the build target TARGET as Debian wants it
# (-n: no name or time stamp, so the same page gives the same bytes); man
# reads it either way.
set(COND_MAN_DIR "${CMAKE_INSTALL_MANDIR}/man1")
function(cond_install_page source name target)
  set(page "${PROJECT_BINARY_DIR}/man/${name}.1")
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${page}"
    COMMAND gzip -9nf "${page}"
    DEPENDS "${source}"
    COMMENT "Compressing the manual page ${name}(1)"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${page}.gz")
  install(FILES "${page}.gz" DESTINATION "${COND_MAN_DIR}" COMPONENT runtime)
endfunction()

set(COND_MANUAL_PAGE "${PROJECT_SOURCE_DIR}/man/cond.1" CACHE FILEPATH "Manual page source")
if(EXISTS "${COND_MANUAL_PAGE}")
  cond_install_page("${COND_MANUAL_PAGE}" cond cond_manual_page)
  cond_install_link("${COND_MAN_DIR}" "[.1.gz" "cond.1.gz" bracket ${bracket_install})
else()
  message(WARNING "No manual page at ${COND_MANUAL_PAGE}; it will not be installed")
endif()

# cond-explain and its manual page, installed wherever cond is.
cond_install_program(cond-explain)
cond_install_page("${PROJECT_SOURCE_DIR}/man/cond-explain.1" cond-explain cond_explain_manual_page)

# cond-trace's page, with the launcher and the tracing loadable when the
# build has them (cmake/bash_builtin.cmake installs those).
if(COND_TRACE_LOADABLE_TARGET)
  cond_install_page("${PROJECT_SOURCE_DIR}/man/cond-trace.1" cond-trace cond_trace_manual_page)
endif()

add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" "-DCOND_UNINSTALL_MANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt"
          -P "${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake"
  COMMENT "Removing the files listed in install_manifest.txt"
  VERBATIM)
