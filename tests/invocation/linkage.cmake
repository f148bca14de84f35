# The binary under test is linked the way the configure said it would be
# (run by CTest in script mode):
#   cmake -DBINARY=... -DLIBC=musl|glibc -DSTATIC=ON|OFF -DCXX_RUNTIME_FREE=ON|OFF
#         -DNM=... -DREADELF=... -P linkage.cmake
# STATIC: no program interpreter, no dynamic section. LIBC=musl: musl's
# start-up is in it and none of glibc's. CXX_RUNTIME_FREE: nothing of the
# C++ runtime, neither linked in nor asked of a shared library.

foreach(var BINARY LIBC STATIC CXX_RUNTIME_FREE NM READELF)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "linkage.cmake needs -D${var}=...")
  endif()
endforeach()

# run(output tool args...): the tool's standard output; any failure fails.
function(run output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}): ${err}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

set(failures "")
run(headers "${READELF}" -lW -d "${BINARY}")
string(FIND "${headers}" "INTERP" interp)
string(FIND "${headers}" "(NEEDED)" needed)
if(STATIC AND (NOT interp EQUAL -1 OR NOT needed EQUAL -1))
  string(APPEND failures "\n  expected a static binary; it has a program interpreter or needs shared libraries")
elseif(NOT STATIC AND interp EQUAL -1)
  string(APPEND failures "\n  expected a dynamically linked binary; it has no program interpreter")
endif()

# Every symbol, defined or not: the static image's own, and what a dynamic
# one asks of its shared libraries.
run(symbols "${NM}" -a "${BINARY}")
if(NOT STATIC)
  run(dynamic "${NM}" -D "${BINARY}")
  string(APPEND symbols "${dynamic}")
endif()

# check(what regex present): records a failure when the presence of a symbol
# line matching regex is not as wanted.
function(check what regex wanted)
  string(REGEX MATCH "${regex}" found "${symbols}")
  if(wanted AND found STREQUAL "")
    set(failures "${failures}\n  ${what}: missing" PARENT_SCOPE)
  elseif(NOT wanted AND NOT found STREQUAL "")
    string(STRIP "${found}" found)
    set(failures "${failures}\n  ${what}: found ${found}" PARENT_SCOPE)
  endif()
endfunction()

if(LIBC STREQUAL "musl")
  check("musl's start-up (__init_libc)" "[ \n]__init_libc\n" ON)
  # Symbols only glibc's start-up, stdio or loader define.
  check("nothing of glibc" "[ \n](_IO_stdin_used|__libc_start_call_main|__libc_setup_tls|_dl_[a-z_]+|_nl_[A-Za-z_]+)\n"
        OFF)
endif()
if(CXX_RUNTIME_FREE)
  check("nothing of the C++ runtime"
        "[ \n](_ZN?K?St[A-Za-z0-9_]*|__gxx_personality_v0|__cxa_(allocate|throw|begin_catch|end_catch|rethrow|pure_virtual|guard_acquire|demangle)[a-z_]*|_Zn[wa][a-zA-Z0-9_]*|_Zd[la][a-zA-Z0-9_]*|_ZT[VIS][A-Za-z0-9_]*)(@[A-Z0-9_.]+)?\n"
        OFF)
  string(REGEX MATCH "lib(std|sup)c\\+\\+[^]]*" cxx_library "${headers}")
  if(NOT cxx_library STREQUAL "")
    string(APPEND failures "\n  nothing of the C++ runtime: needs ${cxx_library}")
  endif()
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${BINARY} (configured: ${LIBC}, static ${STATIC}):${failures}")
endif()
message(STATUS "${BINARY}: ${LIBC}, static ${STATIC}, as configured")
