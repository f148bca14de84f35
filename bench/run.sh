#!/usr/bin/env bash
# The benchmark: cond against the null program (a static C program whose
# main returns at once), side by side in one run, and one markdown table.
#
#   bench/run.sh [BUILD_DIR]
#
# Builds cond (Release, static) and the helpers in BUILD_DIR (default:
# build-bench in the repository) and a dynamically linked cond in
# BUILD_DIR-dynamic, then measures instructions (callgrind), median wall
# time (bench/spawn.c) and peak resident memory (wait4's rusage).
# Environment knobs: COND_BENCH_RUNS (spawns per start-up case, default
# 1000; the size cases scale it down), COND_BENCH_JOBS (build jobs).
# Needs cmake, gcc/g++ and valgrind.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
build=$(mkdir -p "$build" && cd "$build" && pwd)
dynamic_build=$build-dynamic
runs=${COND_BENCH_RUNS:-1000}
jobs=${COND_BENCH_JOBS:-$(nproc)}
valgrind=$(command -v valgrind) || { echo "run.sh: valgrind is needed" >&2; exit 2; }

# configure DIR STATIC: a Release build of cond and the bench helpers. The
# test suite is left out of a fresh directory; an existing one keeps its
# own choice.
configure() {
  local dir=$1 static=$2 extra=()
  [ -f "$dir/CMakeCache.txt" ] || extra+=(-DCOND_BUILD_TESTS=OFF)
  cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCOND_STATIC="$static" \
    -DCOND_SANITIZE=OFF -DCOND_BUILD_BENCH=ON "${extra[@]}" >/dev/null
}
echo "building into $build and $dynamic_build ..." >&2
configure "$build" ON
cmake --build "$build" -j"$jobs" --target cond cond_bench_null cond_bench_spawn >/dev/null
configure "$dynamic_build" OFF
cmake --build "$dynamic_build" -j"$jobs" --target cond >/dev/null

cond=$build/src/cond
cond_dynamic=$dynamic_build/src/cond
null=$build/bench/cond_bench_null
spawn=$build/bench/cond_bench_spawn
for f in "$cond" "$cond_dynamic" "$null" "$spawn"; do [ -x "$f" ] || { echo "run.sh: $f not built" >&2; exit 2; }; done
linkage() { if readelf -l "$1" 2>/dev/null | grep -q INTERP; then echo dynamic; else echo static; fi; }
[ "$(linkage "$cond")" = static ] || { echo "run.sh: $cond is not linked statically" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$repo"  # "-f README.md" needs the file

# Instructions: callgrind's total Ir. Every program runs under an empty
# environment, so that the figures do not depend on the caller's.
# instructions EXPECTED_STATUS PROGRAM WORD... | instructions_shape EXPECTED SHAPE COUNT PROGRAM
callgrind=("$valgrind" --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/callgrind.log")
collected() {
  local status=$1 expected=$2
  [ "$status" = "$expected" ] || { echo "run.sh: exit status $status, expected $expected:" >&2; cat "$work/callgrind.log" >&2; exit 1; }
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log"
}
instructions() {
  local expected=$1 status=0
  shift
  env -i "${callgrind[@]}" "$@" >/dev/null 2>"$work/stderr" || status=$?
  collected "$status" "$expected"
}
# valgrind starts its tool with a few words and variables of its own, so
# the very largest vector may not fit under it: step down until it does.
# Sets cg_words (the count measured) and cg_ir.
instructions_shape() {
  local expected=$1 shape=$2 count=$3 program=$4 status
  for _ in $(seq 1 40); do
    status=0
    "$spawn" exec -s "$shape" -w "$count" -- "${callgrind[@]}" "$program" >/dev/null 2>"$work/stderr" || status=$?
    if [ "$status" = "$expected" ]; then
      cg_words=$count
      cg_ir=$(collected "$status" "$expected")
      return
    fi
    grep -q "Argument list too long" "$work/stderr" "$work/callgrind.log" 2>/dev/null || break
    count=$((count - 32))
  done
  echo "run.sh: callgrind failed for $shape $count words:" >&2
  cat "$work/stderr" "$work/callgrind.log" >&2 2>/dev/null
  exit 1
}

# Wall time and memory: "A_ns B_ns A_kib B_kib A_status B_status".
timed() { "$spawn" time "$@"; }

rows=$work/rows  # one tab-separated line per case, formatted at the end
# row KIND NAME WORDS IR_COND IR_NULL TIMED_LINE EXPECTED_STATUS [CALLGRIND_WORDS]
row() {
  local kind=$1 name=$2 words=$3 ir_cond=$4 ir_null=$5 expected=$7 cg=${8:-$3}
  read -r t_cond t_null m_cond m_null s_cond s_null <<<"$6"
  if [ "$s_cond" != "$expected" ] || [ "$s_null" != 0 ]; then
    echo "run.sh: $name: exit status $s_cond (null $s_null), expected $expected" >&2
    exit 1
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$name" "$words" "$ir_cond" "$ir_null" \
    "$t_cond" "$t_null" "$m_cond" "$m_null" "$cg" >>"$rows"
}

echo "start-up cases ..." >&2
startup_cases=("-n x" "x = x" "5 -lt 7" "-f README.md" "-d /" "x" "--version")
for words in "${startup_cases[@]}"; do
  read -ra argv <<<"$words"
  ir_cond=$(instructions 0 "$cond" "${argv[@]}")
  ir_null=$(instructions 0 "$null" "${argv[@]}")
  row startup "cond $words" "${#argv[@]}" "$ir_cond" "$ir_null" "$(timed -n "$runs" "$cond" "$null" -- "${argv[@]}")" 0
done
for words in "x = x" "--version"; do
  read -ra argv <<<"$words"
  ir_cond=$(instructions 0 "$cond_dynamic" "${argv[@]}")
  ir_null=$(instructions 0 "$null" "${argv[@]}")
  row dynamic "dynamic cond $words" "${#argv[@]}" "$ir_cond" "$ir_null" \
    "$(timed -n "$runs" "$cond_dynamic" "$null" -- "${argv[@]}")" 0
done

echo "size cases ..." >&2
for shape in flat nested not; do
  # The largest vector that both programs can be started with.
  largest=$("$spawn" maxwords -s "$shape" "$cond")
  largest_null=$("$spawn" maxwords -s "$shape" "$null")
  [ "$largest_null" -ge "$largest" ] || largest=$largest_null
  for count in 1001 10001 100001 "$largest"; do
    # An exec of the larger vectors takes tens of milliseconds, so fewer
    # spawns keep the run short; the medians barely move with more.
    case $count in
      1001) n=$runs ;;
      10001) n=$((runs / 4)) ;;
      100001) n=$((runs / 20)) ;;
      *) n=$((runs / 10)) ;;  # the noisiest: other load on the machine shows most here
    esac
    [ "$n" -ge 21 ] || n=21
    instructions_shape 0 "$shape" "$count" "$cond"
    ir_cond=$cg_ir
    instructions_shape 0 "$shape" "$cg_words" "$null"
    ir_null=$cg_ir
    label="$shape"
    [ "$count" = "$largest" ] && label="$shape, largest"
    [ "$count" = "$largest" ] && [ "$shape" = nested ] && label="nested, deepest (depth $((count / 2)))"
    [ "$cg_words" = "$count" ] || label="$label; callgrind $cg_words words"
    row size "$label" "$count" "$ir_cond" "$ir_null" "$(timed -n "$n" -s "$shape" -w "$count" "$cond" "$null")" 0 \
      "$cg_words"
  done
done

# The report.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
echo
echo "Machine: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(nproc) CPUs, Linux $(uname -r)"
echo "Compiler: C++ $("$cxx" --version | head -1); C (null program) $("$cc" --version | head -1)"
echo "Tools: $("$valgrind" --version); wall time from bench/spawn.c ($runs spawns per start-up case)"
echo "cond: $(linkage "$cond"), $(stat -c %s "$cond") bytes; dynamic cond: $(stat -c %s "$cond_dynamic") bytes"
echo "Limits: ARG_MAX $(getconf ARG_MAX) bytes (stack limit $(ulimit -s) KiB); every program runs with an empty environment"
echo
awk -F'\t' '
function verdict(bad) { return bad == "" ? "PASS" : "FAIL (" substr(bad, 3) ")" }
BEGIN {
  print "| case | words | instr cond | instr null | instr ratio | extra instr/word | wall cond µs | wall null µs | wall ratio | RSS cond KiB | RSS null KiB | RSS Δ KiB | result |"
  print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
}
{
  kind = $1; words = $3; ir_ratio = $4 / $5; wall_ratio = $6 / $7; rss = $8 - $9
  per_word = "–"; bad = ""
  if (kind == "size") {
    extra = ($4 - $5) / $10; per_word = sprintf("%.1f", extra)
    if (extra >= 60) bad = bad ", instr/word"
    # The cost per word must not grow with the size: each size of a shape
    # may cost at most a little more per word than the one before it.
    split($2, parts, ","); shape = parts[1]
    if (shape in previous && extra > previous[shape] * 1.05 + 0.5) bad = bad ", growth"
    previous[shape] = extra
  } else if (ir_ratio > 1.05) bad = bad ", instr"
  if (wall_ratio > 1.10) bad = bad ", wall"
  if (rss > 512) bad = bad ", RSS"
  result = kind == "dynamic" ? "info (no target)" : verdict(bad)
  printf "| %s | %d | %d | %d | %.3f | %s | %.1f | %.1f | %.3f | %d | %d | %+d | %s |\n", \
    $2, words, $4, $5, ir_ratio, per_word, $6 / 1000, $7 / 1000, wall_ratio, $8, $9, rss, result
}' "$rows"
