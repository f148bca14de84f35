#!/usr/bin/env bash
# One bounded libFuzzer run of one target, as the fuzz build's tests run it
# (cmake/fuzz_runs.cmake): from the target's seed corpus and dictionary,
# for FUZZ_SECONDS (default 10). The progress lines go to a log file; the
# final statistics, and on a finding the report itself, are printed. Fails
# on any finding (crash, sanitizer report, broken invariant, timeout,
# memory blow-up). With FUZZ_COVERAGE=1 it also says at the end what the
# target covered: for each source file of the program, the edges reached
# of those compiled, and the functions never entered.
#
# The target's own files (the fixture tree of program_fuzzer and
# explain_fuzzer, fuzz/world.h) go into a folder of this run's, which is
# removed when the target has ended, however it ended: an abort on a
# finding, a timeout, a signal.
#
# Usage: scripts/fuzz-target.sh TARGET_BINARY FUZZ_SOURCE_DIR BUILD_DIR
# Writes, under BUILD_DIR:
#   fuzz-corpus/<target>/    inputs found new (the seeds stay clean)
#   fuzz-findings/<target>/  what failed; replay one with
#                            <target binary> <file>
#   fuzz-logs/<target>.log   the whole run
set -euo pipefail

[ "$#" -eq 3 ] || { sed -n 's/^# Usage:/Usage:/p' "$0" >&2; exit 2; }
binary=$1
sources=$(cd "$2" && pwd)
build=$3
target=${binary##*/}
seconds=${FUZZ_SECONDS:-10}

work="$build/fuzz-corpus/$target"
findings="$build/fuzz-findings/$target"
log="$build/fuzz-logs/$target.log"
rm -rf "$findings"
mkdir -p "$work" "$findings" "${log%/*}"
run_files=$(mktemp -d "${TMPDIR:-/tmp}/cond-fuzz-run.XXXXXX")
chmod 0755 "$run_files"  # the runs under other ids look inside
target_pid=""
trap 'rm -rf "$run_files"' EXIT
# Stopped itself, the script stops its target first.
trap '[ -z "$target_pid" ] || kill "$target_pid" 2>/dev/null; wait; exit 130' INT
trap '[ -z "$target_pid" ] || kill "$target_pid" 2>/dev/null; wait; exit 143' TERM
# Inputs run under other effective ids (fuzz/world.h): a finding made
# meanwhile is written by that id.
chmod 1777 "$findings"

args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
      -artifact_prefix="$findings/")
[ -f "$sources/$target.dict" ] && args+=(-dict="$sources/$target.dict")
[ "${FUZZ_COVERAGE:-0}" = 1 ] && args+=(-print_coverage=1)

# libFuzzer's coverage listing reduced to one line a source file of the
# program (src/): edges reached of those compiled, and the functions
# never entered.
coverage_summary() {
  echo "$target: what it covered (edges reached / compiled, by file; functions never entered):"
  awk -v src="${sources%/fuzz}/src/" '
    /^(COVERED|UNCOVERED)_FUNC: / {
      split($5, e, "/"); where = $NF; sub(/:[0-9]+$/, "", where)
      if (index(where, src) != 1) next
      file = substr(where, length(src) + 1)
      reached[file] += e[1]; total[file] += e[2]
      if ($1 == "UNCOVERED_FUNC:") {
        name = $6; for (i = 7; i < NF; ++i) name = name " " $i
        gsub(/\(anonymous namespace\)::/, "", name); sub(/\(.*/, "", name)
        missed[file] = missed[file] " " name
      }
    }
    END {
      for (f in total) {
        line = sprintf("  %-32s %5d / %5d", f, reached[f], total[f])
        if (missed[f] != "") line = line "; never entered:" missed[f]
        print line
      }
    }' "$log" | sort
}

status=0
TMPDIR=$run_files "$binary" "${args[@]}" "$work" "$sources/corpus/$target" >"$log" 2>&1 &
target_pid=$!
wait "$target_pid" || status=$?
target_pid=""

if [ "$status" -eq 0 ] && [ -z "$(ls -A "$findings")" ]; then
  echo "$target: ${seconds}s, no findings (log: $log)"
  # The closing progress line and the final statistics.
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::' "$log" || true
  [ "${FUZZ_COVERAGE:-0}" = 1 ] && coverage_summary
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
