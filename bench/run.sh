#!/usr/bin/env bash
# The benchmark: cond against the floor (a static program without a C
# library whose entry point only makes the exit system call), side by side
# in one run, and one markdown table.
#
#   bench/run.sh [BUILD_DIR]
#
# Builds cond as the default build makes it (Release, static, the C library
# that the configure picks) and the helpers in BUILD_DIR (default:
# build-bench in the repository), a dynamically linked cond in
# BUILD_DIR-dynamic and, when the default is musl, a static glibc cond in
# BUILD_DIR-glibc. Then it measures instructions (callgrind), median wall
# time and minor page faults (bench/spawn.c) and peak resident memory.
# Environment knobs: COND_BENCH_RUNS (spawns per start-up case, default
# 1000; the size cases scale it down), COND_BENCH_JOBS (build jobs).
# Needs cmake, gcc/g++ and valgrind.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
build=$(mkdir -p "$build" && cd "$build" && pwd)
dynamic_build=$build-dynamic
glibc_build=$build-glibc
runs=${COND_BENCH_RUNS:-1000}
jobs=${COND_BENCH_JOBS:-$(nproc)}
valgrind=$(command -v valgrind) || { echo "run.sh: valgrind is needed" >&2; exit 2; }

# configure DIR CMAKE_ARGS...: a Release build of cond and the bench helpers.
# The test suite is left out of a fresh directory; an existing one keeps
# its own choice.
configure() {
  local dir=$1 extra=()
  shift
  [ -f "$dir/CMakeCache.txt" ] || extra+=(-DCOND_BUILD_TESTS=OFF)
  cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCOND_SANITIZE=OFF -DCOND_BUILD_BENCH=ON \
    "${extra[@]}" "$@" >/dev/null
}
libc_of() { sed -n 's/^COND_LIBC_USED:INTERNAL=//p' "$1/CMakeCache.txt"; }
echo "building into $build ..." >&2
configure "$build" -DCOND_STATIC=ON
cmake --build "$build" -j"$jobs" --target cond cond_bench_floor cond_bench_null cond_bench_null_dynamic \
  cond_bench_spawn >/dev/null
configure "$dynamic_build" -DCOND_STATIC=OFF
cmake --build "$dynamic_build" -j"$jobs" --target cond >/dev/null
libc=$(libc_of "$build")
if [ "$libc" = musl ]; then
  configure "$glibc_build" -DCOND_STATIC=ON -DCOND_LIBC=glibc
  cmake --build "$glibc_build" -j"$jobs" --target cond >/dev/null
fi

cond=$build/src/cond
cond_dynamic=$dynamic_build/src/cond
cond_glibc=$glibc_build/src/cond
floor=$build/bench/cond_bench_floor
null=$build/bench/cond_bench_null
null_dynamic=$build/bench/cond_bench_null_dynamic
spawn=$build/bench/cond_bench_spawn
for f in "$cond" "$cond_dynamic" "$floor" "$null" "$null_dynamic" "$spawn"; do
  [ -x "$f" ] || { echo "run.sh: $f not built" >&2; exit 2; }
done
[ "$libc" != musl ] || [ -x "$cond_glibc" ] || { echo "run.sh: $cond_glibc not built" >&2; exit 2; }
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

# Wall time, memory and faults: "A_ns B_ns A_kib B_kib A_status B_status A_faults B_faults".
timed() { "$spawn" time "$@"; }

rows=$work/rows  # one tab-separated line per case, formatted at the end
# row KIND NAME WORDS IR IR_FLOOR TIMED_LINE EXPECTED_STATUS [CALLGRIND_WORDS]
row() {
  local kind=$1 name=$2 words=$3 ir=$4 ir_floor=$5 expected=$7 cg=${8:-$3}
  read -r t t_floor m m_floor s s_floor f f_floor <<<"$6"
  if [ "$s" != "$expected" ] || [ "$s_floor" != 0 ]; then
    echo "run.sh: $name: exit status $s (floor $s_floor), expected $expected" >&2
    exit 1
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$name" "$words" "$ir" "$ir_floor" \
    "$t" "$t_floor" "$m" "$m_floor" "$cg" "$f" "$f_floor" >>"$rows"
}
# startup_row KIND NAME PROGRAM WORD...: one program against the floor,
# both with the same words.
startup_row() {
  local kind=$1 name=$2 program=$3 ir ir_floor
  shift 3
  ir=$(instructions 0 "$program" "$@")
  ir_floor=$(instructions 0 "$floor" "$@")
  row "$kind" "$name" "$#" "$ir" "$ir_floor" "$(timed -n "$runs" "$program" "$floor" -- "$@")" 0
}

echo "start-up cases ..." >&2
startup_cases=("-n x" "x = x" "5 -lt 7" "-f README.md" "-d /" "x" "--version")
for words in "${startup_cases[@]}"; do
  read -ra argv <<<"$words"
  startup_row startup "cond $words" "$cond" "${argv[@]}"
done

echo "context cases ..." >&2
startup_row context "glibc null program, static" "$null" x = x
startup_row context "glibc null program, dynamic" "$null_dynamic" x = x
[ "$libc" != musl ] || startup_row context "cond x = x, static glibc" "$cond_glibc" x = x
startup_row context "cond x = x, dynamic" "$cond_dynamic" x = x
startup_row context "cond --version, dynamic" "$cond_dynamic" --version

echo "size cases ..." >&2
for shape in flat nested not; do
  # The largest vector that both programs can be started with.
  largest=$("$spawn" maxwords -s "$shape" "$cond")
  largest_floor=$("$spawn" maxwords -s "$shape" "$floor")
  [ "$largest_floor" -ge "$largest" ] || largest=$largest_floor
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
    ir=$cg_ir
    instructions_shape 0 "$shape" "$cg_words" "$floor"
    ir_floor=$cg_ir
    label="$shape"
    [ "$count" = "$largest" ] && label="$shape, largest"
    [ "$count" = "$largest" ] && [ "$shape" = nested ] && label="nested, deepest (depth $((count / 2)))"
    [ "$cg_words" = "$count" ] || label="$label; callgrind $cg_words words"
    row size "$label" "$count" "$ir" "$ir_floor" "$(timed -n "$n" -s "$shape" -w "$count" "$cond" "$floor")" 0 \
      "$cg_words"
  done
done

# The report.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
sizes="cond: $(linkage "$cond") $libc, $(stat -c %s "$cond") bytes"
[ "$libc" != musl ] || sizes="$sizes; static glibc cond: $(stat -c %s "$cond_glibc") bytes"
sizes="$sizes; dynamic cond: $(stat -c %s "$cond_dynamic") bytes; floor: $(stat -c %s "$floor") bytes"
echo
echo "Machine: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(nproc) CPUs, Linux $(uname -r)"
echo "Compiler: C++ $("$cxx" --version | head -1); C (floor, null programs) $("$cc" --version | head -1)"
echo "Tools: $("$valgrind" --version); wall time from bench/spawn.c ($runs spawns per start-up case)"
echo "Binaries (unstripped): $sizes"
echo "Limits: ARG_MAX $(getconf ARG_MAX) bytes (stack limit $(ulimit -s) KiB); every program runs with an empty environment"
echo
awk -F'\t' '
function verdict(bad) { return bad == "" ? "PASS" : "FAIL (" substr(bad, 3) ")" }
BEGIN {
  print "| case | words | instr | instr floor | extra instr/word | wall µs | wall floor µs | wall ratio | peak KiB | peak floor KiB | peak Δ KiB | faults | faults floor | result |"
  print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
}
{
  kind = $1; words = $3; wall_ratio = $6 / $7; peak = $8 - $9
  per_word = "–"; bad = ""
  if (kind == "size") {
    extra = ($4 - $5) / $10; per_word = sprintf("%.1f", extra)
    if (extra > 60) bad = bad ", instr/word"
    # The cost per word must not grow with the size: each size of a shape
    # may cost at most a little more per word than the one before it.
    split($2, parts, ","); shape = parts[1]
    if (shape in previous && extra > previous[shape] * 1.05 + 0.5) bad = bad ", growth"
    previous[shape] = extra
  } else if ($4 > 3000) bad = bad ", instr"
  if (wall_ratio > 1.10) bad = bad ", wall"
  if (peak > 256) bad = bad ", peak"
  result = kind == "context" ? "context (no target)" : verdict(bad)
  printf "| %s | %d | %d | %d | %s | %.1f | %.1f | %.3f | %d | %d | %+d | %d | %d | %s |\n", \
    $2, words, $4, $5, per_word, $6 / 1000, $7 / 1000, wall_ratio, $8, $9, peak, $11, $12, result
}' "$rows"
