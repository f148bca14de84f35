# A bounded run of every libFuzzer target as a CTest test of the fuzz build,
# so that the fuzz workflow (cmake --workflow --preset fuzz) builds the
# targets and fuzzes each for a short time: FUZZ_SECONDS each (10 unless the
# environment says otherwise), read when the test runs.
#
# The targets are the executables that fuzz/ defines, so a new target is
# fuzzed without being named here. scripts/fuzz-target.sh runs one: its
# progress goes to build-fuzz/fuzz-logs/<target>.log, while its final
# statistics and any finding are printed.

enable_testing()
get_property(fuzz_targets DIRECTORY "${PROJECT_SOURCE_DIR}/fuzz" PROPERTY BUILDSYSTEM_TARGETS)
foreach(target IN LISTS fuzz_targets)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    continue()
  endif()
  add_test(NAME fuzz.${target}
           COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fuzz-target.sh" $<TARGET_FILE:${target}>
                   "${PROJECT_SOURCE_DIR}/fuzz" "${PROJECT_BINARY_DIR}")
endforeach()

# What the runs leave in /tmp and /var/tmp: nothing, also when a target
# aborts on a planted fault or is killed (fuzz/leaves_nothing_test.sh,
# which skips without root).
if(TARGET program_fuzzer)
  add_test(NAME fuzz.leaves_nothing
           COMMAND bash "${PROJECT_SOURCE_DIR}/fuzz/leaves_nothing_test.sh" "${PROJECT_SOURCE_DIR}"
                   "${PROJECT_BINARY_DIR}" $<TARGET_FILE:program_fuzzer>)
  set_tests_properties(fuzz.leaves_nothing PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()

# The world's targets under a low limit on descriptors (ulimit -n 256, below
# the descriptors the world keeps by default): every seed runs as it does
# without the limit, with no finding.
foreach(target program_fuzzer explain_fuzzer)
  if(TARGET ${target})
    add_test(NAME fuzz.${target}_under_ulimit_n
             COMMAND bash -c "mkdir -p \"$1\" && chmod 1777 \"$1\" && ulimit -n 256 &&
                              exec \"$0\" -runs=0 -artifact_prefix=\"$1/\" \"$2\""
                     $<TARGET_FILE:${target}> "${PROJECT_BINARY_DIR}/fuzz-findings/${target}-under-ulimit-n"
                     "${PROJECT_SOURCE_DIR}/fuzz/corpus/${target}")
  endif()
endforeach()
