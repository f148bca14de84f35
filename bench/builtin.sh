#!/usr/bin/env bash
# The bash built-in's benchmark: one bash loop of `cond x = x` calls with
# the built-in loaded, against the same loop with the shell's null command
# `:` and the same words, against the loop calling the installed
# program by its path, and the loop with the tracing loadable (cond-trace)
# in place of the built-in: loaded by hand with COND_TRACE_FD naming a file
# the loop opened, and run by the launcher with -o FILE, once with the soft
# descriptor limit below the hard one and once at it, and with -o
# /dev/null; then the loop of a script run by the launcher with --coverage
# alone, which counts the loop's one site and writes no record; and last
# three fork-heavy runs, each whole, untraced and under --coverage, with
# TMPDIR on the disk of the build tree: a synthetic script (command
# substitutions, subshells and a child bash script in a loop, with a few
# tests in each and no other work), a realistic one (bench/realistic: a
# small version manager whose every command is a bash script of its own,
# driven as a shell prompt or a build drives such a tool), and a real
# suite when the machine has one (pyenv's own bats suite). Prints one
# markdown table and the fork-heavy figures.
#
#   bench/builtin.sh [BUILD_DIR]
#
# Builds cond and the built-in (Release) in BUILD_DIR (default:
# build-bench-builtin in the repository), installs them into a temporary
# prefix and runs every loop from there, in a bash with an empty
# environment, each call checked for status 0.
#
# Wall time is taken inside that bash (EPOCHREALTIME just before and just
# after the loop), so bash's start-up and the loading are not in it; the
# fork-heavy runs' is the whole run's, taken around it. The built-in and
# null loops run COND_BENCH_REPEAT times each (default 11), alternating,
# and the fastest run of each counts: the one that other load on the
# machine disturbed least. The program loop, a fork and an exec per call,
# runs once. The traced loops run COND_BENCH_REPEAT times too, each
# alternating with a built-in loop, and each traced loop's target is taken
# against the fastest of the built-in loops run between its own: the two
# then met the same load. The coverage file's count of true answers is
# checked against the calls made. Where valgrind is installed, callgrind
# also counts the shell's instructions per call of the built-in, null,
# traced and coverage loops (the difference between a short and a long
# loop, so start-up drops out): a figure that no other load changes.
# The untraced fork-heavy runs load the built-in through BASH_ENV in every
# bash, as cond-trace loads the tracing loadable; each untraced run
# alternates with a traced one, and the fastest of each counts. Each run's
# outcome is checked: the synthetic child's count in the coverage file,
# the realistic driver's count of answers, the suite's count of passed
# tests (the same traced and untraced).
# Environment knobs: COND_BENCH_CALLS (calls per loop, default 100000),
# COND_BENCH_PROGRAM_CALLS (calls in the program loop, default the same),
# COND_BENCH_FORKS (rounds of the synthetic fork-heavy script, default
# 400), COND_BENCH_REAL_ROUNDS (rounds of the realistic one, default 5),
# COND_BENCH_SUITE (the directory of a bats suite, run as "bats test" from
# there; default pyenv's, $PYENV_ROOT or ~/.pyenv, when it and bats are
# installed; "none" leaves it out), COND_BENCH_SUITE_REPEAT (runs of each
# kind, default 3), COND_BENCH_REPEAT, COND_BENCH_JOBS (build jobs).
# Needs cmake, g++ and bash's bash-builtins headers; valgrind is optional.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench-builtin}
build=$(mkdir -p "$build" && cd "$build" && pwd)
calls=${COND_BENCH_CALLS:-100000}
program_calls=${COND_BENCH_PROGRAM_CALLS:-$calls}
repeat=${COND_BENCH_REPEAT:-11}
jobs=${COND_BENCH_JOBS:-$(nproc)}
forks=${COND_BENCH_FORKS:-400}
real_rounds=${COND_BENCH_REAL_ROUNDS:-5}
suite_repeat=${COND_BENCH_SUITE_REPEAT:-3}
suite=${COND_BENCH_SUITE-${PYENV_ROOT:-$HOME/.pyenv}}
if [ "$suite" = none ] || ! command -v bats >/dev/null 2>&1 || ! compgen -G "$suite/test/*.bats" >/dev/null; then
  suite=""
fi
target=1.5           # the built-in loop may take at most this many times the null loop
trace_target=1.5     # each traced loop into a file may take at most this many times the built-in loop
null_target=1.3      # the traced loop into /dev/null
coverage_target=1.15 # the coverage loop
fork_target=1.05     # each fork-heavy run under --coverage, against it untraced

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

# launcher_loop COUNT SOFT DESTINATION: seconds for COUNT calls in the
# bash that cond-trace -o DESTINATION starts, under the soft descriptor
# limit SOFT.
launcher_loop() {
  (
    ulimit -Sn "$2"
    env -i "$launcher" -o "$3" -c 'count=$1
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

# The synthetic fork-heavy script: each round a command substitution, a
# subshell and a child bash script, each with tests of its own and no other
# work. fork_run [--coverage]: seconds for the whole run, untraced (the
# built-in loaded through BASH_ENV in every bash) or under cond-trace
# --coverage, with TMPDIR on the build tree's disk.
fork_script=$prefix/fork-heavy.sh
printf '%s\n' 'for ((i = 0; i < $1; i++)); do' '  x=$( [ -n "$i" ] && echo y )' '  ( [ "$x" = y ] )' \
  '  bash "${0%/*}/fork-child.sh" "$i"' 'done' >"$fork_script"
printf '%s\n' '[ "$1" -ge 0 ] && [ -n "$1" ]' >"$prefix/fork-child.sh"
printf '%s\n' "enable -f $builtin cond '[' test" >"$prefix/untraced.bash"
fork_tmp=$build/tmp
mkdir -p "$fork_tmp"
# whole_run DIRECTORY [--coverage] COMMAND...: seconds for the command run
# from the directory with an empty environment but for PATH, HOME and
# TMPDIR, untraced or under cond-trace --coverage; its output in
# $prefix/run.out.
whole_run() {
  local dir=$1 start end
  shift
  local traced=0
  if [ "$1" = --coverage ]; then
    traced=1
    shift
  fi
  rm -f "$coverage_file"
  local run_env=(env -i PATH=/usr/bin:/bin HOME="$HOME" TMPDIR="$fork_tmp")
  start=$(date +%s%N)
  if [ "$traced" -eq 1 ]; then
    (cd "$dir" && "${run_env[@]}" "$launcher" --coverage="$coverage_file" "$@" >"$prefix/run.out" 2>/dev/null)
  else
    (cd "$dir" && "${run_env[@]}" BASH_ENV="$prefix/untraced.bash" /bin/bash "$@" >"$prefix/run.out")
  fi
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", (e - s) / 1e9 }'
}
fork_run() {
  whole_run "$prefix" ${1+"$1"} "$fork_script" "$forks"
}
# The realistic one, from a copy of bench/realistic in the prefix, its
# sandbox of versions and projects made at a first run: the driver checks
# each answer and says how many it checked.
real_dir=$prefix/realistic
cp -R "$repo/bench/realistic" "$real_dir"
real_sandbox=$prefix/realistic-sandbox
real_answers="$((real_rounds * 21)) answers checked"
real_run() {
  whole_run "$real_dir" ${1+"$1"} "$real_dir/work.sh" "$real_sandbox" "$real_rounds"
  [ "$(cat "$prefix/run.out")" = "$real_answers" ] || {
    echo "builtin.sh: the realistic run said \"$(cat "$prefix/run.out")\", not \"$real_answers\"" >&2
    exit 2
  }
}
# The real suite, "bats test" from its directory (bats is itself a bash
# script, run by name): its output's count of passed tests.
suite_run() {
  whole_run "$suite" ${1+"$1"} "$(command -v bats)" test
}
suite_passed() { grep -c '^ok ' "$prefix/run.out" || true; }

fastest() { sort -g | head -1; }

# paired COMMAND...: the fastest time of $repeat runs of COMMAND, each
# into an empty trace file, and the fastest of the built-in loops run one
# after each: "TRACED BUILTIN".
paired() {
  local times=() builtins=() round
  for ((round = 0; round < repeat; round++)); do
    : >"$trace_file"
    times+=("$("$@")")
    builtins+=("$(loop cond "$calls")")
  done
  echo "$(printf '%s\n' "${times[@]}" | fastest) $(printf '%s\n' "${builtins[@]}" | fastest)"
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
echo "timing $repeat traced loops of $calls calls by hand, each with a built-in loop ..." >&2
read -r trace_s trace_b < <(paired loop cond "$calls" "$tracing" "$trace_file")
trace_bytes=$(($(wc -c <"$trace_file") / calls))
# Through the launcher: the soft descriptor limit below the hard one, and
# at it (as on many containers and CI machines).
hard=$(ulimit -Hn)
below_s=- below_b=-
if [ "$hard" = unlimited ] || [ "$hard" -gt 1024 ]; then
  echo "timing $repeat launcher loops of $calls calls, the soft limit below the hard one ..." >&2
  read -r below_s below_b < <(paired launcher_loop "$calls" 1024 "$trace_file")
fi
echo "timing $repeat launcher loops of $calls calls, the soft limit at the hard one ..." >&2
read -r at_s at_b < <(paired launcher_loop "$calls" "$hard" "$trace_file")
echo "timing $repeat launcher loops of $calls calls into /dev/null ..." >&2
read -r devnull_s devnull_b < <(paired launcher_loop "$calls" "$hard" /dev/null)
echo "timing $repeat coverage loops of $calls calls ..." >&2
read -r coverage_s coverage_b < <(paired coverage_loop "$calls")
echo "timing $repeat x 2 runs of the synthetic fork-heavy script, $forks rounds ..." >&2
fork_plain=() fork_traced=()
for ((round = 0; round < repeat; round++)); do
  fork_plain+=("$(fork_run)")
  fork_traced+=("$(fork_run --coverage)")
done
fork_plain_s=$(printf '%s\n' "${fork_plain[@]}" | fastest)
fork_traced_s=$(printf '%s\n' "${fork_traced[@]}" | fastest)
grep -q "^BRDA:1,[0-9]*,0,$forks\$" "$coverage_file" || {
  echo "builtin.sh: the fork-heavy script's child was not counted $forks times" >&2
  exit 2
}
echo "timing $repeat x 2 runs of the realistic fork-heavy script, $real_rounds rounds ..." >&2
real_run >/dev/null  # makes the sandbox
real_plain=() real_traced=()
for ((round = 0; round < repeat; round++)); do
  real_plain+=("$(real_run)")
  real_traced+=("$(real_run --coverage)")
done
real_plain_s=$(printf '%s\n' "${real_plain[@]}" | fastest)
real_traced_s=$(printf '%s\n' "${real_traced[@]}" | fastest)
real_sites=$(grep -c '^BRDA:' "$coverage_file" || true)
suite_plain_s=- suite_traced_s=- suite_tests=-
if [ -n "$suite" ]; then
  echo "timing $suite_repeat x 2 runs of the suite in $suite ..." >&2
  suite_plain=() suite_traced=()
  for ((round = 0; round < suite_repeat; round++)); do
    suite_plain+=("$(suite_run)")
    plain_passed=$(suite_passed)
    suite_traced+=("$(suite_run --coverage)")
    traced_passed=$(suite_passed)
    [ "$plain_passed" = "$traced_passed" ] || {
      echo "builtin.sh: the suite passed $plain_passed tests untraced and $traced_passed traced" >&2
      exit 2
    }
  done
  suite_tests=$traced_passed
  suite_plain_s=$(printf '%s\n' "${suite_plain[@]}" | fastest)
  suite_traced_s=$(printf '%s\n' "${suite_traced[@]}" | fastest)
fi
builtin_ir=- null_ir=- trace_ir=- coverage_ir=- launcher_ir=-
# Every process of a launcher's run (the launcher and its bash) under
# callgrind; what the launcher does before and after the loop is the same
# for a short and a long loop and drops out.
launcher_instructions() {
  local counts=() n
  for n in 2000 12000; do
    rm -f "$prefix"/callgrind.*.log "$coverage_file"
    (cd "$prefix" && env -i valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null \
      --log-file="$prefix/callgrind.%p.log" "$launcher" "$@" "$coverage_script" "$n" >/dev/null 2>&1)
    counts+=("$(cat "$prefix"/callgrind.*.log | sed -n 's/.*Collected : \([0-9]*\).*/\1/p' |
      awk '{ s += $1 } END { print s }')")
  done
  echo $(((counts[1] - counts[0]) / 10000))
}
if command -v valgrind >/dev/null 2>&1; then
  echo "counting instructions ..." >&2
  builtin_ir=$(instructions cond)
  null_ir=$(instructions :)
  trace_ir=$(instructions cond "$tracing" "$trace_file")
  launcher_ir=$(launcher_instructions -o /dev/null)
  coverage_ir=$(launcher_instructions --coverage="$coverage_file")
fi

echo "Machine: $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs, Linux $(uname -r)"
echo "bash: $(/bin/bash --version | head -1)"
echo "Loops of \`x = x\` calls in one bash with an empty environment; wall time: fastest of $repeat runs; each traced loop's ratio against the built-in loops run between its own"
echo
awk -v calls="$calls" -v pcalls="$program_calls" -v b="$builtin_s" -v n="$null_s" -v p="$program_s" \
    -v bi="$builtin_ir" -v ni="$null_ir" -v target="$target" -v t="$trace_s" -v tb="$trace_b" -v ti="$trace_ir" \
    -v tbytes="$trace_bytes" -v bs="$below_s" -v bb="$below_b" -v as="$at_s" -v ab="$at_b" \
    -v ds="$devnull_s" -v db="$devnull_b" -v li="$launcher_ir" -v cs="$coverage_s" -v cb="$coverage_b" \
    -v ci="$coverage_ir" -v fp="$fork_plain_s" -v ft="$fork_traced_s" -v forks="$forks" \
    -v rp="$real_plain_s" -v rt="$real_traced_s" -v rr="$real_rounds" -v rs="$real_sites" \
    -v sp="$suite_plain_s" -v st="$suite_traced_s" -v sn="$suite_tests" -v suite="$suite" \
    -v ttarget="$trace_target" -v ntarget="$null_target" -v ctarget="$coverage_target" \
    -v ftarget="$fork_target" 'BEGIN {
  counted = bi != "-"
  bc = b / calls * 1e6; nc = n / calls * 1e6; pc = p / pcalls * 1e6
  print "| loop | calls | wall s | µs per call | wall / `:` loop | wall / built-in | instr per call | instr / `:` loop |"
  print "|---|---:|---:|---:|---:|---:|---:|---:|"
  printf "| `: x = x` (null command) | %d | %.3f | %.2f | 1.00 | – | %s | %s |\n", calls, n, nc, ni, counted ? "1.000" : "–"
  printf "| `cond x = x` (built-in) | %d | %.3f | %.2f | %.2f | 1.00 | %s | %s |\n", calls, b, bc, bc / nc, bi,
         counted ? sprintf("%.3f", bi / ni) : "–"
  printf "| `/…/bin/cond x = x` (program) | %d | %.3f | %.1f | %.0f | %.0f | – | – |\n", pcalls, p, pc, pc / nc, pc / bc
  row("tracing loadable by hand, COND_TRACE_FD into a file", t, tb, ti)
  if (bs != "-") row("cond-trace -o FILE, soft descriptor limit below the hard one", bs, bb, "-")
  row("cond-trace -o FILE, soft limit at the hard one", as, ab, "-")
  row("cond-trace -o /dev/null", ds, db, li)
  row("cond-trace --coverage=FILE, no records", cs, cb, ci)
  verdict = (bc / nc <= target) ? "PASS" : "FAIL"
  printf "\nFork-heavy runs under --coverage, against the same untraced (TMPDIR on the disk):\n"
  printf "- synthetic (%d rounds of a command substitution, a subshell and a child bash script): ", forks
  printf "%.3f s untraced, %.3f s under --coverage: %.3f x.\n", fp, ft, ft / fp
  printf "- realistic (bench/realistic, %d rounds, %d sites counted): ", rr, rs
  printf "%.3f s untraced, %.3f s under --coverage: %.3f x.\n", rp, rt, rt / rp
  if (sp != "-") {
    printf "- suite (bats in %s, %d tests passed either way): ", suite, sn
    printf "%.3f s untraced, %.3f s under --coverage: %.3f x.\n", sp, st, st / sp
  } else {
    printf "- suite: none on this machine (COND_BENCH_SUITE).\n"
  }
  printf "\nTarget: the built-in loop takes at most %.1f x the null loop: %.2f x, %s.\n", target, bc / nc, verdict
  file_worst = as / ab
  if (bs != "-" && bs / bb > file_worst) file_worst = bs / bb
  check("each traced loop into a file through cond-trace", ttarget, file_worst)
  check("the traced loop into /dev/null", ntarget, ds / db)
  check("the coverage loop", ctarget, cs / cb)
  check("the synthetic fork-heavy script under --coverage, against it untraced", ftarget, ft / fp)
  check("the realistic fork-heavy script under --coverage, against it untraced", ftarget, rt / rp)
  if (sp != "-") check("the suite under --coverage, against it untraced", ftarget, st / sp)
  printf "By hand (COND_TRACE_FD, %d bytes of trace a call): %.2f x the built-in loop (no target).\n", tbytes, t / tb
  printf "The program loop takes %.0f x the built-in loop (%.1f µs against %.2f µs per call).\n", pc / bc, pc, bc
  if (counted) printf "The built-in costs the shell %d instructions per call more than the null command.\n", bi - ni
  if (counted && li != "-")
    printf "A call under cond-trace -o /dev/null costs %d instructions more than the built-in'"'"'s.\n", li - bi
  if (counted && ci != "-")
    printf "A call under cond-trace --coverage costs %d instructions more than the built-in'"'"'s.\n", ci - bi
  exit verdict == "PASS" ? 0 : 1
}
function row(name, s, paired_b, ir,    c, pb) {
  c = s / calls * 1e6; pb = paired_b / calls * 1e6
  printf "| `cond x = x` (%s) | %d | %.3f | %.2f | %.2f | %.2f | %s | %s |\n", name, calls, s, c, c / nc, c / pb,
         ir, counted && ir != "-" ? sprintf("%.3f", ir / ni) : "–"
}
function check(what, most, got) {
  printf "Target: %s takes at most %.2f x: %.2f x, %s.\n", what, most, got, got <= most ? "PASS" : "FAIL"
  if (got > most) verdict = "FAIL"
}'
