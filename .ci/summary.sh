# shellcheck shell=bash disable=SC2154  # the stage arrays are .ci/run's
# What CI ran, counted from each stage's log: sourced by .ci/run, which
# keeps a log of every stage, and by its test (tests/ci/summary_test.cpp).
# A landing reads the last lines of the run's output, so the run ends with
# one line that adds up every test of every stage:
#   ci: N passed, N failed, N skipped
# followed, when the run failed, by the stage it failed in.

# ci_counts LOG: "PASSED FAILED SKIPPED" for the tests whose results LOG
# holds, or nothing when it holds none. Two kinds of result are read:
# - ctest's summary, "N% tests passed, F tests failed out of T", where T
#   counts the skipped tests among the passed ones (and leaves the disabled
#   ones out), with the list of tests that did not run after it: each
#   "(Skipped)" one is taken from the passed, each "(Disabled)" one counts
#   as skipped as well;
# - the result line of one of the project's own checks (fuzz-planted.sh
#   and the like), "NAME: P passed, F failed, S skipped".
ci_counts() {
  awk '
    /^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$/ {
      seen = 1; passed += $NF - $4; failed += $4; listing = 0; next
    }
    /^The following tests did not run:$/ { listing = seen; next }
    listing && /^\t *[0-9]+ - .* \(Skipped\)$/ { passed--; skipped++; next }
    listing && /^\t *[0-9]+ - .* \(Disabled\)$/ { skipped++; next }
    { listing = 0 }
    /^[a-z][a-z0-9-]*: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$/ && !/^ci:/ {
      seen = 1; passed += $2; failed += $4; skipped += $6
    }
    END { if (seen) print passed + 0, failed + 0, skipped + 0 }' "$1"
}

# ci_stage_counts LOG STATUS: the stage's counts as ci_counts reads them;
# a stage that failed (STATUS not 0) without a failed test counted, as a
# build or a check that is no test fails, counts as one failed test
# itself. "0 0 0" for a passing stage without tests.
ci_stage_counts() {
  local counts passed failed skipped
  counts=$(ci_counts "$1")
  read -r passed failed skipped <<<"${counts:-0 0 0}"
  if [ "$2" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  echo "$passed $failed $skipped"
}

# ci_stage_result LOG STATUS: the stage's tests in words, for its own line
# and the table at the end.
ci_stage_result() {
  local counts passed failed skipped
  counts=$(ci_counts "$1")
  if [ -z "$counts" ] && [ "$2" -eq 0 ]; then
    echo "no test run"
    # Not a bare return: called from .ci/run's exit trap, that would give
    # the status the run ended with.
    return 0
  fi
  read -r passed failed skipped <<<"$(ci_stage_counts "$1" "$2")"
  echo "$passed passed, $failed failed, $skipped skipped"
}

# ci_summary STATUS: the close of the log, from the stages .ci/run
# recorded: stage_names, stage_logs and stage_seconds, in order, and
# stage_status (that of each stage that ended; the last one may have
# none, when the run failed in it). Each stage's time and tests, the
# total time, then the closing line, and on failure the failing stage.
ci_summary() {
  local status=$1 i log result stage_status_i total_passed=0 total_failed=0 total_skipped=0 total_seconds=0
  local passed failed skipped
  printf '\n==> stage times\n'
  for i in "${!stage_names[@]}"; do
    log=${stage_logs[i]}
    stage_status_i=${stage_status[i]:-$status}
    result=$(ci_stage_result "$log" "$stage_status_i")
    read -r passed failed skipped <<<"$(ci_stage_counts "$log" "$stage_status_i")"
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
    total_seconds=$((total_seconds + stage_seconds[i]))
    printf '%5ds  %s  [%s]\n' "${stage_seconds[i]}" "${stage_names[i]}" "$result"
  done
  # A run that failed before its first stage, or outside a stage, still
  # ends with a failed count above 0.
  if [ "$status" -ne 0 ] && [ "$total_failed" -eq 0 ]; then total_failed=1; fi
  if [ "$status" -eq 0 ]; then
    printf '%5ds  all stages passed\n' "$total_seconds"
  fi
  printf 'ci: %d passed, %d failed, %d skipped\n' "$total_passed" "$total_failed" "$total_skipped"
  if [ "$status" -ne 0 ]; then
    if [ "${#stage_names[@]}" -gt 0 ]; then
      printf 'FAILED in: %s\n' "${stage_names[-1]}"
    else
      printf 'FAILED before the first stage\n'
    fi
  fi
}
