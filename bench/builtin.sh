#!/usr/bin/env bash
# The bash built-in's benchmark: one bash loop of `cond x = x` calls with
# the built-in loaded, against the same loop with the shell's null command
# `:` and the same words, against the loop calling the installed
# program by its path, and the loop with the tracing loadable (cond-trace)
# in place of the built-in, its records appended to a file: loaded by hand
# with COND_TRACE_FD naming a descriptor the loop opened, and run by the
# launcher with -o FILE, once with room above the soft descriptor limit
# (each bash keeps a descriptor there) and once without (each record opens
# and closes one); and the loop of a script run by the launcher with
# --coverage alone, which counts the loop's one site and writes no
# record. Prints one markdown table.
#
#   bench/builtin.sh [BUILD_DIR]
#
# Builds cond and the built-in (Release) in BUILD_DIR (default:
# build-bench-builtin in the repository), installs them into a temporary
# prefix and runs every loop from there, in a bash with an empty
# environment, each call checked for status 0.
#
# Wall time is taken inside that bash (EPOCHREALTIME just before and just
# after the loop), so bash's start-up and the loading are not in it. The
# built-in and null loops run COND_BENCH_REPEAT times each (default 11),
# alternating, and the fastest run of each counts: the one that other load
# on the machine disturbed least. The program loop, a fork and an exec per
# call, runs once. The traced loops run COND_BENCH_REPEAT times too, after
# the others, and then the coverage loop, alternating with the built-in's
# once more; its count of true answers in the coverage file is checked
# against the calls made. Where valgrind is installed, callgrind also counts the
# shell's instructions per call of the built-in and null loops (the
# difference between a short and a long loop, so start-up drops out): a
# figure that no other load changes.
# Environment knobs: COND_BENCH_CALLS (calls per loop, default 100000),
# COND_BENCH_PROGRAM_CALLS (calls in the program loop, default the same),
# COND_BENCH_REPEAT, COND_BENCH_JOBS (build jobs).
# Needs cmake, g++ and bash's bash-builtins headers; valgrind is optional.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench-builtin}
build=$(mkdir -p "$build" && cd "$build" && pwd)
calls=${COND_BENCH_CALLS:-100000}
program_calls=${COND_BENCH_PROGRAM_CALLS:-$calls}
repeat=${COND_BENCH_REPEAT:-11}
jobs=${COND_BENCH_JOBS:-$(nproc)}
target=1.5  # the built-in loop may take at most this many times the null loop
trace_target=5  # each traced loop may take at most this many times the built-in loop
coverage_target=1.5  # the coverage loop may take at most this many times the built-in loop

extra=()
[ -f "$build/CMakeCache.txt" ] || extra+=(-DCOND_BUILD_TESTS=OFF)
echo "building into $build ..." >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOND_SANITIZE=OFF "${extra[@]}" >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
[ -f "$build/bash/cond" ] || { echo "builtin.sh: the built-in was not built (is bash-builtins installed?)" >&2; exit 2; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --component runtime >/dev/null
program=$prefix/bin/cond
builtin=$prefix/lib/bash/cond
tracing=$prefix/lib/bash/cond-trace
launcher=$prefix/bin/cond-trace
trace_file=$prefix/trace
for f in "$program" "$builtin" "$tracing" "$launcher"; do
  [ -f "$f" ] || { echo "builtin.sh: $f not installed" >&2; exit 2; }
done

# loop_script COMMAND: the loop as bash runs it; $1 is the shared object,
# $2 the count and $3, when not empty, the file the trace goes to. The
# command is written into the text, as a script would have it.
loop_script() {
  printf '%s' 'enable -f "$1" cond || exit 2
case $3 in ?*) exec 3>>"$3"; COND_TRACE_FD=3 ;; esac
count=$2
start=$EPOCHREALTIME
for ((i = 0; i < count; i++)); do '"$(printf '%q' "$1")"' x = x || exit 1; done
end=$EPOCHREALTIME
echo "$start $end"'
}

# loop COMMAND COUNT [LOADABLE TRACE_FILE]: seconds for COUNT calls.
loop() {
  env -i /bin/bash --noprofile --norc -c "$(loop_script "$1")" bash "${3:-$builtin}" "$2" "${4-}" |
    awk '{ printf "%.6f\n", $2 - $1 }'
}

# instructions COMMAND [LOADABLE TRACE_FILE]: the shell's instructions per
# call, from a loop of 2,000 and one of 12,000 calls under callgrind.
instructions() {
  local counts=() n log
  log=$prefix/callgrind.log
  for n in 2000 12000; do
    env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$log" \
      /bin/bash --noprofile --norc -c "$(loop_script "$1")" bash "${2:-$builtin}" "$n" "${3-}" >/dev/null
    counts+=("$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log")")
  done
  echo $(((counts[1] - counts[0]) / 10000))
}

# launcher_loop COUNT SOFT: seconds for COUNT calls in the bash that
# cond-trace -o FILE starts, under the soft descriptor limit SOFT.
launcher_loop() {
  (
    ulimit -Sn "$2"
    env -i "$launcher" -o "$trace_file" -c 'count=$1
start=$EPOCHREALTIME
for ((i = 0; i < count; i++)); do cond x = x || exit 1; done
end=$EPOCHREALTIME
echo "$start $end"' bench "$1"
  ) | awk '{ printf "%.6f\n", $2 - $1 }'
}

# coverage_loop COUNT: seconds for COUNT calls in a script that
# cond-trace --coverage runs from its directory (only a file's sites
# count, by default those under the current directory); the coverage file
# must then hold COUNT true answers of its one site.
coverage_script=$prefix/coverage-loop.sh
printf '%s\n' 'count=$1' 'start=$EPOCHREALTIME' 'for ((i = 0; i < count; i++)); do cond x = x || exit 1; done' \
  'end=$EPOCHREALTIME' 'echo "$start $end"' >"$coverage_script"
coverage_file=$prefix/coverage.info
coverage_loop() {
  rm -f "$coverage_file"
  (cd "$prefix" && env -i "$launcher" --coverage="$coverage_file" "$coverage_script" "$1" 2>/dev/null) |
    awk '{ printf "%.6f\n", $2 - $1 }'
  grep -q "^BRDA:3,[0-9]*,0,$1\$" "$coverage_file" || {
    echo "builtin.sh: the coverage loop did not count its $1 calls" >&2
    exit 2
  }
}

fastest() { sort -g | head -1; }

# fastest_run COMMAND...: the fastest time of $repeat runs of COMMAND,
# each into an empty trace file.
fastest_run() {
  local times=() round
  for ((round = 0; round < repeat; round++)); do
    : >"$trace_file"
    times+=("$("$@")")
  done
  printf '%s\n' "${times[@]}" | fastest
}

echo "timing $repeat x 2 loops of $calls calls, then $program_calls calls of the program ..." >&2
builtin_times=() null_times=()
for ((round = 0; round < repeat; round++)); do
  builtin_times+=("$(loop cond "$calls")")
  null_times+=("$(loop : "$calls")")
done
builtin_s=$(printf '%s\n' "${builtin_times[@]}" | fastest)
null_s=$(printf '%s\n' "${null_times[@]}" | fastest)
program_s=$(loop "$program" "$program_calls")
echo "timing $repeat traced loops of $calls calls ..." >&2
trace_s=$(fastest_run loop cond "$calls" "$tracing" "$trace_file")
trace_bytes=$(($(wc -c <"$trace_file") / calls))
# Through the launcher: a soft limit below the hard one leaves room for a
# kept descriptor; at the hard one there is none.
hard=$(ulimit -Hn)
kept_s=-
if [ "$hard" = unlimited ] || [ "$hard" -gt 1024 ]; then
  echo "timing $repeat launcher loops of $calls calls, a descriptor kept ..." >&2
  kept_s=$(fastest_run launcher_loop "$calls" 1024)
fi
echo "timing $repeat launcher loops of $calls calls, a descriptor for each record ..." >&2
opened_s=$(fastest_run launcher_loop "$calls" "$hard")
# The coverage loop alternates with the built-in's once more, and its
# target is taken against the fastest of those: the two then met the same
# load on the machine.
echo "timing $repeat x 2 coverage and built-in loops of $calls calls ..." >&2
coverage_times=() paired_times=()
for ((round = 0; round < repeat; round++)); do
  coverage_times+=("$(coverage_loop "$calls")")
  paired_times+=("$(loop cond "$calls")")
done
coverage_s=$(printf '%s\n' "${coverage_times[@]}" | fastest)
paired_s=$(printf '%s\n' "${paired_times[@]}" | fastest)
builtin_ir=- null_ir=- trace_ir=- coverage_ir=-
if command -v valgrind >/dev/null 2>&1; then
  echo "counting instructions ..." >&2
  builtin_ir=$(instructions cond)
  null_ir=$(instructions :)
  trace_ir=$(instructions cond "$tracing" "$trace_file")
  # The coverage loop's: every process of the run (the launcher and its
  # bash) under callgrind; what the launcher does before and after the
  # loop is the same in both and drops out.
  coverage_counts=()
  for n in 2000 12000; do
    rm -f "$prefix"/callgrind.*.log "$coverage_file"
    (cd "$prefix" && env -i valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null \
      --log-file="$prefix/callgrind.%p.log" "$launcher" --coverage="$coverage_file" "$coverage_script" "$n" \
      >/dev/null 2>&1)
    coverage_counts+=("$(cat "$prefix"/callgrind.*.log | sed -n 's/.*Collected : \([0-9]*\).*/\1/p' |
      awk '{ s += $1 } END { print s }')")
  done
  coverage_ir=$(((coverage_counts[1] - coverage_counts[0]) / 10000))
fi

echo "Machine: $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs, Linux $(uname -r)"
echo "bash: $(/bin/bash --version | head -1)"
echo "Loops of \`x = x\` calls in one bash with an empty environment; wall time of the built-in and \`:\` loops: fastest of $repeat runs"
echo
awk -v calls="$calls" -v pcalls="$program_calls" -v b="$builtin_s" -v n="$null_s" -v p="$program_s" \
    -v bi="$builtin_ir" -v ni="$null_ir" -v target="$target" -v t="$trace_s" -v ti="$trace_ir" \
    -v ttarget="$trace_target" -v tbytes="$trace_bytes" -v k="$kept_s" -v o="$opened_s" \
    -v c="$coverage_s" -v ci="$coverage_ir" -v ctarget="$coverage_target" -v pb="$paired_s" 'BEGIN {
  bc = b / calls * 1e6; nc = n / calls * 1e6; pc = p / pcalls * 1e6; tc = t / calls * 1e6
  counted = bi != "-"
  print "| loop | calls | wall s | µs per call | wall / `:` loop | instr per call | instr / `:` loop |"
  print "|---|---:|---:|---:|---:|---:|---:|"
  printf "| `: x = x` (null command) | %d | %.3f | %.2f | 1.00 | %s | %s |\n", calls, n, nc, ni, counted ? "1.000" : "–"
  printf "| `cond x = x` (built-in) | %d | %.3f | %.2f | %.2f | %s | %s |\n", calls, b, bc, bc / nc, bi,
         counted ? sprintf("%.3f", bi / ni) : "–"
  printf "| `/…/bin/cond x = x` (program) | %d | %.3f | %.1f | %.0f | – | – |\n", pcalls, p, pc, pc / nc
  printf "| `cond x = x` (tracing loadable, into a file) | %d | %.3f | %.2f | %.2f | %s | %s |\n", calls, t, tc,
         tc / nc, ti, counted ? sprintf("%.3f", ti / ni) : "–"
  if (k != "-") {
    kc = k / calls * 1e6
    printf "| `cond x = x` (cond-trace -o FILE, a descriptor kept) | %d | %.3f | %.2f | %.2f | – | – |\n", calls, k,
           kc, kc / nc
  }
  oc = o / calls * 1e6
  printf "| `cond x = x` (cond-trace -o FILE, one opened a record) | %d | %.3f | %.2f | %.2f | – | – |\n", calls, o,
         oc, oc / nc
  cc = c / calls * 1e6
  printf "| `cond x = x` (cond-trace --coverage=FILE, no records) | %d | %.3f | %.2f | %.2f | %s | %s |\n", calls, c,
         cc, cc / nc, ci, counted && ci != "-" ? sprintf("%.3f", ci / ni) : "–"
  pbc = pb / calls * 1e6
  coverage_verdict = (cc / pbc <= ctarget) ? "PASS" : "FAIL"
  verdict = (bc / nc <= target) ? "PASS" : "FAIL"
  worst = tc > oc ? tc : oc
  if (k != "-" && kc > worst) worst = kc
  trace_verdict = (worst / bc <= ttarget) ? "PASS" : "FAIL"
  printf "\nTarget: the built-in loop takes at most %.1f x the null loop: %.2f x, %s.\n", target, bc / nc, verdict
  printf "Target: each traced loop takes at most %d x the built-in loop: %.2f x by hand (%d bytes of trace a call)",
         ttarget, tc / bc, tbytes
  if (k != "-") printf ", %.2f x through cond-trace with a descriptor kept", kc / bc
  printf ", %.2f x with one opened for each record: %s.\n", oc / bc, trace_verdict
  printf "Target: the coverage loop takes at most %.1f x the built-in loop: %.2f x the built-in loops run between",
         ctarget, cc / pbc
  printf " its own (%.2f µs a call), %s.\n", pbc, coverage_verdict
  if (trace_verdict != "PASS" || coverage_verdict != "PASS") verdict = "FAIL"
  printf "The program loop takes %.0f x the built-in loop (%.1f µs against %.2f µs per call).\n", pc / bc, pc, bc
  if (counted) printf "The built-in costs the shell %d instructions per call more than the null command.\n", bi - ni
  if (counted && ci != "-")
    printf "A call under cond-trace --coverage costs %d instructions more than the built-in'"'"'s.\n", ci - bi
  exit verdict == "PASS" ? 0 : 1
}'
