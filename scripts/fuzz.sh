#!/usr/bin/env bash
# Bounded libFuzzer run of every target in fuzz/: the "fuzz" preset builds
# them with clang in build-fuzz, and its tests run each target for
# FUZZ_SECONDS from its seed corpus (scripts/fuzz-target.sh), in parallel.
# Fails on any finding (crash, sanitizer report, broken invariant,
# timeout, memory blow-up).
#
# Usage: scripts/fuzz.sh [CTEST_ARGUMENTS...]
#   e.g. scripts/fuzz.sh -R program_fuzzer   to run one target
# Environment:
#   FUZZ_SECONDS   time per target (default here 60; the bare workflow,
#                  cmake --workflow --preset fuzz, gives each 10)
#
# Installs nothing; scripts/setup-deps.sh fuzz installs what it needs.
# Each target's progress lines go to build-fuzz/fuzz-logs/<target>.log;
# the final statistics and any finding are printed. Findings land in
# build-fuzz/fuzz-findings/<target>/; reproduce one with
#   build-fuzz/fuzz/<target> -close_fd_mask=0 <finding file>
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh --check fuzz >/dev/null
export FUZZ_SECONDS="${FUZZ_SECONDS:-60}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
if ctest --preset fuzz "$@"; then
  echo "fuzz.sh: no findings"
else
  echo "fuzz.sh: FAILED" >&2
  exit 1
fi
