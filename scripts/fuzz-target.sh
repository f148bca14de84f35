#!/usr/bin/env bash
# One bounded libFuzzer run of one target, as the fuzz build's tests run it
# (cmake/fuzz_runs.cmake): from the target's seed corpus and dictionary,
# for FUZZ_SECONDS (default 10). The progress lines go to a log file; the
# final statistics, and on a finding the report itself, are printed. Fails
# on any finding (crash, sanitizer report, broken invariant, timeout,
# memory blow-up).
#
# Usage: scripts/fuzz-target.sh TARGET_BINARY FUZZ_SOURCE_DIR BUILD_DIR
# Writes, under BUILD_DIR:
#   fuzz-corpus/<target>/    inputs found new (the seeds stay clean)
#   fuzz-findings/<target>/  what failed; replay one with
#                            <target binary> -close_fd_mask=0 <file>
#   fuzz-logs/<target>.log   the whole run
set -euo pipefail

[ "$#" -eq 3 ] || { sed -n '9p' "$0" >&2; exit 2; }
binary=$1
sources=$2
build=$3
target=${binary##*/}
seconds=${FUZZ_SECONDS:-10}

work="$build/fuzz-corpus/$target"
findings="$build/fuzz-findings/$target"
log="$build/fuzz-logs/$target.log"
rm -rf "$findings"
mkdir -p "$work" "$findings" "${log%/*}"

args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
      -artifact_prefix="$findings/")
[ -f "$sources/$target.dict" ] && args+=(-dict="$sources/$target.dict")

status=0
"$binary" "${args[@]}" "$work" "$sources/corpus/$target" >"$log" 2>&1 || status=$?

if [ "$status" -eq 0 ] && [ -z "$(ls -A "$findings")" ]; then
  echo "$target: ${seconds}s, no findings (log: $log)"
  # The closing progress line and the final statistics.
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::' "$log" || true
  exit 0
fi
echo "$target: FAILED with status $status after at most ${seconds}s (log: $log)"
# Everything but the progress and start-up chatter: the report, the input's
# bytes and where it was written.
grep -vE '^#[0-9]+[[:space:]]|^INFO: ' "$log" || true
if [ -n "$(ls -A "$findings")" ]; then
  echo "$target: findings in $findings:"
  ls -l "$findings"
fi
exit 1
