#!/usr/bin/env bash
# The fuzz scripts' runs leave nothing in /tmp and /var/tmp, whichever way
# a target ends: one planted-fault check (scripts/fuzz-planted.sh nul-byte,
# whose target aborts on the finding it is planted for), and a bounded run
# of a target (scripts/fuzz-target.sh) whose target is killed once it has
# made its fixture tree. Both run with /tmp and /var/tmp of their own
# (scripts/own-tmp.sh), empty before them, so that what is there after
# each is what it left, whatever else the machine does meanwhile.
#
# Usage: fuzz/leaves_nothing_test.sh SOURCE_DIR BUILD_DIR TARGET_BINARY
#   TARGET_BINARY: a target with a fixture tree (program_fuzzer)
# Needs root for the mount namespace; exits 77 (skipped) without it.
set -euo pipefail
sources=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
binary=$3
work=$build/leaves-nothing

if [ -z "${OWN_TMP:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: /tmp and /var/tmp of its own need root (a mount namespace)"
    exit 77
  fi
  exec "$sources/scripts/own-tmp.sh" "$work" --keep "$sources" --keep "$build" bash "$0" "$@"
fi

failed=0
# left_after WHAT: fails the test when the run just made left anything.
left_after() {
  local left
  left=$("$sources/scripts/own-tmp.sh" --left)
  if [ -n "$left" ]; then
    echo "FAILED: $1 left in /tmp and /var/tmp:"
    echo "$left" | sed 's/^/  /'
    failed=1
    rm -rf /tmp/* /var/tmp/*  # the next case starts from nothing again
  else
    echo "$1 left nothing in /tmp and /var/tmp"
  fi
}

# A planted fault: the target aborts on its finding, with its fixture tree
# made.
if ! PLANTED_DIR=$work/planted PLANTED_SECONDS=60 "$sources/scripts/fuzz-planted.sh" nul-byte; then
  echo "FAILED: the planted fault was not reported"
  failed=1
fi
left_after "scripts/fuzz-planted.sh nul-byte"

# A target killed: no exit of its own, no abort; only the script is left to
# clean up.
FUZZ_SECONDS=600 bash "$sources/scripts/fuzz-target.sh" "$binary" "$sources/fuzz" "$work/target" >"$work/target.out" 2>&1 &
script=$!
tree=""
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
  failed=1
else
  echo "the target (process $target) made $tree; killed"
  kill -KILL "$target"
fi
status=0
wait "$script" || status=$?
[ "$status" -ne 0 ] || { echo "FAILED: scripts/fuzz-target.sh passed with its target killed"; failed=1; }
left_after "scripts/fuzz-target.sh with its target killed"

exit "$failed"
