#!/usr/bin/env bash
# Bounded libFuzzer run of every target in fuzz/: configures a clang build
# with COND_BUILD_FUZZERS=ON, builds the targets, runs each for a fixed time
# starting from its seed corpus, and fails on any finding (crash, sanitizer
# report, broken invariant, timeout, memory blow-up).
#
# Run from the repository root:   scripts/fuzz.sh
# Environment:
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_BUILD_DIR build directory (default build-fuzz)
#   FUZZ_TARGETS   targets to run (default: "program_fuzzer scanner_fuzzer")
#
# Installs nothing. Needs these Debian packages (bookworm names):
#   cmake, ninja-build or make, clang (clang++), libclang-rt-14-dev (the
#   libFuzzer and sanitizer runtimes for clang 14; the version follows clang).
# Findings land in $FUZZ_BUILD_DIR/fuzz-findings/<target>/; reproduce one with
#   $FUZZ_BUILD_DIR/fuzz/<target> -close_fd_mask=0 <finding file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"
targets="${FUZZ_TARGETS:-program_fuzzer scanner_fuzzer}"

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
if command -v clang++ >/dev/null 2>&1; then
  runtime="$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"
  if [ ! -f "$runtime" ]; then
    major="$(clang++ -dumpversion | cut -d. -f1)"
    missing+=("libclang-rt-${major}-dev")
  fi
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "fuzz.sh: missing Debian packages: ${missing[*]}" >&2
  echo "fuzz.sh: install them with: apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 2
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCOND_BUILD_FUZZERS=ON -DCOND_BUILD_TESTS=OFF -DCOND_STATIC=OFF
fi
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $targets

status=0
for target in $targets; do
  work="$build/fuzz-corpus/$target"  # new inputs go here, the seeds stay clean
  findings="$build/fuzz-findings/$target"
  rm -rf "$findings"
  mkdir -p "$work" "$findings"
  args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$findings/")
  [ -f "fuzz/$target.dict" ] && args+=(-dict="fuzz/$target.dict")
  echo "== $target for ${seconds}s"
  if ! "$build/fuzz/$target" "${args[@]}" "$work" "fuzz/corpus/$target"; then
    status=1
  fi
  if [ -n "$(ls -A "$findings")" ]; then
    echo "fuzz.sh: $target found:" >&2
    ls -l "$findings" >&2
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: FAILED" >&2
else
  echo "fuzz.sh: no findings"
fi
exit "$status"
