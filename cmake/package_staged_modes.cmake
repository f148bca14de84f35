# Run by cpack between staging the package's files and archiving them
# (CPACK_PRE_BUILD_SCRIPTS, set in cmake/debian_package.cmake): gives every
# staged directory mode 755. The install rules give each file its mode,
# but the directories above the files are made with the umask of whoever
# builds, which would otherwise end up in the package.
#
# find, not file(GLOB_RECURSE): a CMake list does not split after an
# element with an unmatched "[", and "[" is one of the staged names.
execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -type d -exec chmod 0755 {} +
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Could not set the modes of the staged directories")
endif()
