# COND_SOURCE_DATE_EPOCH: the one time that stands for this source tree, in
# seconds since 1970, for whatever the build stamps with a date (the
# package's changelog and the times of its files), so that two builds of
# the same commit give the same bytes. In order of preference:
#   SOURCE_DATE_EPOCH from the environment, as reproducible builds set it;
#   the time of the last commit, when the tree is a git checkout;
#   the time of the top CMakeLists.txt, as an unpacked source archive has it.
# Never the time of the build itself.

set(COND_SOURCE_DATE_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(COND_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE COND_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_QUIET)
    if(NOT git_status EQUAL 0)
      set(COND_SOURCE_DATE_EPOCH "")
    else()
      # A new commit or checkout configures again at the next build, so
      # that the time follows the commit.
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse
                              --path-format=absolute --git-path HEAD --git-path logs/HEAD
                      OUTPUT_VARIABLE git_files OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      string(REPLACE "\n" ";" git_files "${git_files}")
      foreach(git_file IN LISTS git_files)
        if(EXISTS "${git_file}")
          set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_file}")
        endif()
      endforeach()
    endif()
  endif()
  if(COND_SOURCE_DATE_EPOCH STREQUAL "")
    file(TIMESTAMP "${PROJECT_SOURCE_DIR}/CMakeLists.txt" COND_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
if(NOT COND_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a count of seconds, not '${COND_SOURCE_DATE_EPOCH}'")
endif()

# cond_source_date(var format): the source date in a string(TIMESTAMP)
# format, in UTC. string(TIMESTAMP) formats SOURCE_DATE_EPOCH from the
# environment when that is set, and no other given time, so the variable
# is set for the call (to its own value when the environment has one).
function(cond_source_date var format)
  set(had_one FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_one TRUE)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${COND_SOURCE_DATE_EPOCH}")
  string(TIMESTAMP value "${format}" UTC)
  if(NOT had_one)
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()
