# Run by cpack after it wrote the package (CPACK_POST_BUILD_SCRIPTS, set in
# cmake/debian_package.cmake): sets the mode that the package's outer ar
# archive records for each member (debian-binary, control.tar.*,
# data.tar.*) to 644. CPack copies it from its temporary files, which the
# umask of whoever builds made.
#
# An ar archive is "!<arch>\n" and then, for each member, a 60-byte text
# header and the member's bytes, padded to an even length; the header
# holds the mode, in octal, in 8 bytes at offset 40 and the member's size
# in 10 bytes at offset 48.

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(READ "${deb}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${deb} is not an ar archive")
  endif()
  file(SIZE "${deb}" deb_size)
  set(header 8)
  while(header LESS deb_size)
    file(READ "${deb}" fields OFFSET ${header} LIMIT 60)
    string(SUBSTRING "${fields}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no member header at byte ${header}")
    endif()
    math(EXPR mode_at "${header} + 40")
    execute_process(COMMAND printf "%-8s" 100644
                    COMMAND dd "of=${deb}" bs=1 "seek=${mode_at}" conv=notrunc status=none
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${deb}: could not write the mode of the member at byte ${header}")
    endif()
    math(EXPR header "${header} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
