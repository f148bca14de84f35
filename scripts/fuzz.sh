#!/usr/bin/env bash
# Bounded libFuzzer run of every target in fuzz/: the "fuzz" preset builds
# them with clang in build-fuzz, and its tests run each target for
# FUZZ_SECONDS from its seed corpus (scripts/fuzz-target.sh), in parallel.
# Fails on any finding (crash, sanitizer report, broken invariant,
# timeout, memory blow-up).
#
# Usage: scripts/fuzz.sh [CTEST_ARGUMENTS...]
#        scripts/fuzz.sh --long [SECONDS] [CTEST_ARGUMENTS...]
#   e.g. scripts/fuzz.sh -R program_fuzzer   to run one target
#   --long: a run to leave alone, each target for SECONDS (3600 unless
#   given), one process a target, all at once; at the end each says what
#   it covered, file by file (scripts/fuzz-target.sh, FUZZ_COVERAGE=1).
# Environment:
#   FUZZ_SECONDS   time per target (default here 60; the bare workflow,
#                  cmake --workflow --preset fuzz, gives each 10)
#
# Installs nothing; scripts/setup-deps.sh fuzz installs what it needs.
# Each target's progress lines go to build-fuzz/fuzz-logs/<target>.log;
# the final statistics and any finding are printed. Findings land in
# build-fuzz/fuzz-findings/<target>/; reproduce one with
#   build-fuzz/fuzz/<target> <finding file>
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh --check fuzz >/dev/null
ctest_args=()
if [ "${1:-}" = --long ]; then
  shift
  seconds=3600
  if [[ "${1:-}" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
  export FUZZ_SECONDS=$seconds FUZZ_COVERAGE=1
  ctest_args=(--timeout $((seconds + 900)))
fi
export FUZZ_SECONDS="${FUZZ_SECONDS:-60}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
if ctest --preset fuzz "${ctest_args[@]}" "$@"; then
  echo "fuzz.sh: no findings"
else
  echo "fuzz.sh: FAILED" >&2
  exit 1
fi
