#!/usr/bin/env bash
# The fuzz scripts' runs leave nothing in /tmp and /var/tmp, whichever way
# a target ends: one planted-fault check (scripts/fuzz-planted.sh nul-byte,
# whose target aborts on the finding it is planted for), and a bounded run
# of a target (scripts/fuzz-target.sh) whose target is killed once it has
# made its fixture tree. Each runs with /tmp and /var/tmp of its own
# (scripts/own-tmp.sh), empty before it, so that what is there after it is
# what it left, whatever else the machine does meanwhile (the other fuzz
# tests of the same ctest among it).
#
# Usage: fuzz/leaves_nothing_test.sh SOURCE_DIR BUILD_DIR TARGET_BINARY
#   TARGET_BINARY: a target with a fixture tree (program_fuzzer)
# Needs root and a mount namespace of private mounts (scripts/own-tmp.sh);
# exits 77 (skipped) without them.
set -euo pipefail
sources=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
binary=$3
work=$build/leaves-nothing
own_tmp=$sources/scripts/own-tmp.sh

# planted: a planted fault, reported: its target aborts with its fixture
# tree made.
planted() {
  PLANTED_DIR=$work/planted PLANTED_SECONDS=60 "$sources/scripts/fuzz-planted.sh" nul-byte ||
    { echo "FAILED: the planted fault was not reported"; return 1; }
}

# killed: a target killed once it has made its fixture tree: no exit of its
# own, no abort; only the script is left to clean up.
killed() {
  local script tree="" target status=0
  FUZZ_SECONDS=600 bash "$sources/scripts/fuzz-target.sh" "$binary" "$sources/fuzz" "$work/target" \
    >"$work/target.out" 2>&1 &
  script=$!
  for _ in $(seq 600); do
    tree=$(find /tmp -maxdepth 2 -name 'cond-fuzz-*' ! -name 'cond-fuzz-run.*' -print -quit)
    [ -z "$tree" ] || break
    sleep 0.1
  done
  target=$(pgrep -P "$script" || true)
  if [ -z "$tree" ] || [ -z "$target" ]; then
    echo "FAILED: the target made no fixture tree under /tmp within a minute"
    cat "$work/target.out"
    kill "$script" 2>/dev/null || true
    wait "$script" || true
    return 1
  fi
  echo "the target (process $target) made $tree; killed"
  kill -KILL "$target"
  wait "$script" || status=$?
  [ "$status" -ne 0 ] || { echo "FAILED: scripts/fuzz-target.sh passed with its target killed"; return 1; }
}

# One case, inside its own /tmp: the case, then what it left.
if [ $# -eq 4 ]; then
  case_name=$4
  if ! "$own_tmp" --inside "$work/$case_name"; then
    echo "FAILED: the case $case_name runs outside its own /tmp" >&2
    exit 1
  fi
  failed=0
  "$case_name" || failed=1
  left=$("$own_tmp" --left)
  if [ -n "$left" ]; then
    echo "FAILED: the case $case_name left in /tmp and /var/tmp:"
    echo "$left" | sed 's/^/  /'
    failed=1
  else
    echo "the case $case_name left nothing in /tmp and /var/tmp"
  fi
  exit "$failed"
fi

mkdir -p "$work"
status=0
"$own_tmp" "$work/probe" true 2>"$work/probe.err" || status=$?
if [ "$status" -eq 77 ]; then
  echo "skipped: no /tmp and /var/tmp of its own here: $(cat "$work/probe.err")"
  exit 77
fi
failed=0
for case_name in planted killed; do
  "$own_tmp" "$work/$case_name" --keep "$sources" --keep "$build" bash "$0" "$sources" "$build" "$binary" \
    "$case_name" || failed=1
done
exit "$failed"
