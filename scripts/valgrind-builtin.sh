#!/usr/bin/env bash
# The bash built-in under valgrind's memcheck: one bash with the built-in
# loaded under both names makes a few thousand mixed calls (answers, every
# kind of diagnostic, help and version, output into /dev/full and into a
# closed descriptor, vectors longer than the built-in's inline one, access
# checks that read a long supplementary group list, nestings deeper than
# the grammar's inline slots, also ending in a diagnostic), then unloads
# and loads it again several times with calls in between. Any memcheck
# error, and any block definitely lost, fails it; so does a workload that
# did not run to its end. Some of the calls stand in the texts of eval,
# and a bash -c runs one more.
#
# Run from anywhere:   scripts/valgrind-builtin.sh [--trace | --coverage]
# Builds the built-in alone, with debug information, in build-valgrind.
# With --trace the same workload runs through the tracing loadable
# (lib/bash/cond-trace), its trace records written into a file. With
# --coverage it runs as the script of cond-trace --coverage, which counts
# its sites besides, across the loads and unloads; memcheck then follows
# the launcher into its bash, and each process's log is checked.
# As root the shell gets 101 supplementary groups (more than the inline
# list holds) and a file of another owner to check; otherwise it runs with
# its own groups and says so.
#
# Installs what it needs through scripts/setup-deps.sh valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."

target=cond_bash_builtin
loadable=bash/cond
what="the built-in"
coverage=0
if [ "${1-}" = --trace ] || [ "${1-}" = --coverage ]; then
  target=cond_trace_loadable
  loadable=lib/bash/cond-trace
  what="the tracing loadable"
fi
if [ "${1-}" = --coverage ]; then
  coverage=1
  what="the tracing loadable, counting sites,"
fi

scripts/setup-deps.sh valgrind
build=build-valgrind
cmake --preset program -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "$target" >/dev/null
# The launcher, which runs the merge's finder.
[ "$coverage" -eq 0 ] || cmake --build "$build" --target cond-trace >/dev/null
builtin=$PWD/$build/$loadable
[ -f "$builtin" ] || { echo "valgrind-builtin: $builtin was not built (see the configure output)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
foreign=$work/foreign
: >"$foreign"
chmod 0644 "$foreign"
as_groups=()
if [ "$(id -u)" -eq 0 ]; then
  # No execute bit, another owner and group: "-x" by root decides by the
  # group list.
  chown 54321:54321 "$foreign"
  as_groups=(setpriv --groups "$(seq -s, 30000 30100)" --)
else
  echo "valgrind-builtin: not root: the calls run with this user's own group list"
fi

cat >"$work/workload.sh" <<'EOF'
COND_TRACE_FD=9  # the tracing loadable's records; the built-in reads nothing of it
enable -f "$1" cond '[' || exit 9
foreign=$2
calls=0
deep=(); for ((i = 0; i < 1500; i++)); do deep+=('('); done; deep+=(x)
for ((i = 0; i < 1500; i++)); do deep+=(')'); done
deep_bad=("${deep[@]:0:1500}" -q x)
long=(); for ((i = 0; i < 100; i++)); do long+=(x -a); done; long+=(x)
mixed() {
  cond x = x; cond 5 -lt 7; cond -l abc -eq 3; cond 99999999999999999999 -gt 1
  cond -d / -a -f /etc/passwd -o ! -e /nonexistent
  cond -x "$foreign"; cond -r "$foreign" -a -w "$foreign"; [ -n x ]; [ x ]; cond -t 1
  cond x y; cond -q x; cond x y z; cond '(' x -a y z; cond x = y z; cond 1 -eq a
  [ x y; [ '(' x -a y ]
  cond x == y -a z; cond ! == x  # the hints' quiet run of the words once more
  cond --help >/dev/null; cond --version >/dev/null; [ --version ] >/dev/null
  cond --version >/dev/full; cond --help >&-; [ --help ] >/dev/full
  cond "${long[@]}"
  eval 'cond x = x && [ -n x ]'; eval "eval '[ x ]'"  # tests under the streams of eval's texts
  calls=$((calls + 30))
}
deep_calls() {
  cond "${deep[@]}" || exit 8
  cond "${deep_bad[@]}" && exit 7
  calls=$((calls + 2))
}
for ((round = 0; round < 100; round++)); do
  mixed
  ((round % 10 == 0)) && deep_calls
done 2>/dev/null
for ((cycle = 0; cycle < 4; cycle++)); do
  enable -d cond '[' || exit 6
  enable -f "$1" cond '[' || exit 5
  mixed; deep_calls
done 2>/dev/null
bash -c '[ -n "a text of -c" ]' || exit 3  # traced too under the launcher: the place of its fork
enable -d cond '[' || exit 4
echo "calls $calls"
EOF

log=$work/memcheck.log
status=0
shell=(bash --noprofile --norc)
memcheck=(valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite
  --error-exitcode=99 --keep-debuginfo=yes --log-file="$log")
if [ "$coverage" -eq 1 ]; then
  # The launcher starts the bash, under memcheck too; a log for each.
  log=$work/memcheck.%p.log
  memcheck=("${memcheck[@]:0:${#memcheck[@]}-1}" --log-file="$log" --trace-children=yes)
  shell=("$PWD/$build/bin/cond-trace" --coverage="$work/coverage.info" --)
fi
out=$(cd "$work" && "${as_groups[@]}" "${memcheck[@]}" "${shell[@]}" "$work/workload.sh" "$builtin" "$foreign" \
  9>"$work/trace" 2>"$work/stderr") || status=$?
expected="calls 3148"  # 104 rounds of 30 calls, 14 of 2 deep ones
logs=("$work"/memcheck*.log)
if [ "$status" -ne 0 ] || [ "$out" != "$expected" ]; then
  cat "${logs[@]}" "$work/stderr"
  echo "valgrind-builtin: FAILED: status $status, the workload said \"$out\", not \"$expected\"" >&2
  exit 1
fi
if [ "$coverage" -eq 1 ] && ! grep -q "^BRDA:.*,0,[1-9]" "$work/coverage.info"; then
  echo "valgrind-builtin: FAILED: the run counted no sites" >&2
  exit 1
fi
# Under --coverage without -o a run takes no records, COND_TRACE_FD's
# included.
if [ "$target" = cond_trace_loadable ] && [ "$coverage" -eq 0 ] && ! grep -q '^  Decided by: ' "$work/trace"; then
  echo "valgrind-builtin: FAILED: the tracing loadable wrote no records" >&2
  exit 1
fi
sed -n 's/^==[0-9]*== \(ERROR SUMMARY: .*\)/\1/p' "${logs[@]}"
echo "valgrind-builtin: passed: ${expected#calls } calls and 5 loads of $what under memcheck"
echo "valgrind-builtin: 1 passed, 0 failed, 0 skipped"  # the count CI adds up (.ci/summary.sh)
