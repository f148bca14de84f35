#!/usr/bin/env bash
# Builds the Debian package from the release build and checks it the way a
# user meets it: a second build of the same commit, in another directory
# and under another umask, gives the same bytes; lintian reports no errors;
# dpkg -i installs it, both names run from PATH, man finds the page; and
# dpkg -r removes every file again. Needs root (dpkg). Exits non-zero at
# the first failed check.
#
# Usage: scripts/package-check.sh [--install-deps] [--build-dir DIR]
#   --install-deps   install the Debian packages that are missing
#                    (scripts/setup-deps.sh package; else they are only named)
#   --build-dir DIR  build tree to use (default: build, the release preset's)
set -euo pipefail
cd "$(dirname "$0")/.."

install_deps=0
build_dir=build
while [ "$#" -gt 0 ]; do
  case "$1" in
    --install-deps) install_deps=1 ;;
    --build-dir) build_dir=${2:?--build-dir needs a directory}; shift ;;
    *) echo "usage: $0 [--install-deps] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done

step() { printf '\n== %s\n' "$*"; }
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }

# The private directory that holds the bracket name in the package (see
# cmake/debian_package.cmake).
bracket_dir=/usr/lib/cond/bin

step "tools"
if [ "$(id -u)" -ne 0 ]; then
  fail "needs root: dpkg -i and dpkg -r change the system"
fi
if [ "$install_deps" -eq 1 ]; then
  scripts/setup-deps.sh tests package
else
  scripts/setup-deps.sh --check tests package || fail "Debian packages missing (--install-deps installs them)"
fi

if dpkg-query -W -f='${Status}' cond 2>/dev/null | grep -q 'ok installed'; then
  fail "a package cond is installed already; remove it first (dpkg -r cond)"
fi

step "release build and package"
cmake --preset release -B "$build_dir"
cmake --build "$build_dir"
rm -f "$build_dir"/cond_*.deb
(cd "$build_dir" && cpack -G DEB)
debs=("$build_dir"/cond_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single cond_*.deb"; fi
deb=${debs[0]}
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

step "the same bytes from a second build"
# The same commit in another directory, with the program alone and a
# umask that would show in every mode it reached.
again=$(mktemp -d)
trap 'rm -rf "$again"' EXIT
(
  umask 077
  cmake --preset program -B "$again" >/dev/null
  cmake --build "$again" >/dev/null
  cd "$again" && cpack -G DEB >/dev/null
)
second=("$again"/cond_*.deb)
[ -f "${second[0]}" ] || fail "the second build made no cond_*.deb"
if ! cmp "$deb" "${second[0]}"; then
  # Where they differ: the archive's members, then the files in each.
  diff <(ar tv "$deb") <(ar tv "${second[0]}") || true
  diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "${second[0]}") || true
  fail "two builds of the same commit give different packages"
fi
echo "${deb##*/}: the same $(stat -c %s "$deb") bytes from $build_dir and from a second build"

step "lintian"
# lintian leaves a file of its own (mldbm-elf-*) in TMPDIR each run: it
# goes with the script's temporary folder.
mkdir "$again/lintian-tmp"
lintian_out=$(TMPDIR=$again/lintian-tmp lintian --fail-on error "$deb" 2>&1) || lintian_status=$?
printf '%s\n' "$lintian_out"
[ "${lintian_status:-0}" -eq 0 ] || fail "lintian reports errors"

# Everything the package holds except its directories, as absolute paths,
# to check after the removal.
mapfile -t package_files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|')

step "dpkg -i"
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then dpkg -r cond >/dev/null 2>&1 || true; fi
  rm -rf "$again"
}
trap cleanup EXIT
dpkg -i "$deb"
installed=1

step "cond from PATH"
system_path=/usr/bin:/bin
found=$(env -i PATH="$system_path" bash --noprofile --norc -c 'type -P cond') || fail "cond is not on PATH"
[ "$found" = /usr/bin/cond ] || fail "cond on PATH is $found, not /usr/bin/cond"
env -i PATH="$system_path" cond -d / || fail "cond -d / is not true"
if env -i PATH="$system_path" cond -d /nonexistent; then fail "cond -d /nonexistent is true"; fi
version=$(env -i PATH="$system_path" cond --version)
echo "cond --version: $version"

step "the bracket name from PATH ($bracket_dir first)"
# The shell's own built-ins are switched off, so that "[" is the file that
# PATH finds; the script stops before running it unless that is cond's.
env -i PATH="$bracket_dir:$system_path" bash --noprofile --norc -s "$bracket_dir/[" <<'EOF' ||
enable -n test [
case "$(type -P '[')" in
  "$1") ;;
  *) echo "[ on PATH is $(type -P '['), not $1" >&2; exit 1 ;;
esac
[ -d / ] || { echo "[ -d / ] is not true" >&2; exit 1; }
if [ -d /nonexistent ]; then echo "[ -d /nonexistent ] is true" >&2; exit 1; fi
err=$([ x y 2>&1)
case "$err" in
  "[: missing \`]'") ;;
  *) echo "[ x y: unexpected diagnostic: $err" >&2; exit 1 ;;
esac
EOF
  fail "the bracket name does not work from PATH"

step "the bash built-in"
# Loaded from where the package put it, under both names, in a bare shell.
if dpkg-deb --contents "$deb" | grep ' \./usr/lib/bash/cond$' >/dev/null; then
  out=$(env -i PATH="$system_path" bash --noprofile --norc -c \
    'enable -f /usr/lib/bash/cond cond "[" || exit 9; type -t cond; cond -d /; echo $?; [ -d /nonexistent ]; echo $?; [ x y' 2>&1) ||
    true
  expected=$'builtin\n0\n1\n[: missing `]\''
  [ "$out" = "$expected" ] || fail "the installed built-in answers: $out"
  echo "enable -f /usr/lib/bash/cond cond [: loads and answers"
else
  echo "the package has no bash built-in (built without bash-builtins)"
fi

step "manual page"
page=$(man -w cond) || fail "man -w cond finds no page"
[ "$page" = /usr/share/man/man1/cond.1.gz ] || fail "man -w cond gives $page"
bracket_page=$(env -i PATH="$bracket_dir:$system_path" man -w '[') || fail "man -w [ finds no page"
[ "$bracket_page" = /usr/share/man/man1/cond.1.gz ] || fail "man -w [ with $bracket_dir on PATH gives $bracket_page"
man -P cat cond 2>/dev/null | grep -q 'evaluate a conditional expression' || fail "man cond does not render the page"
echo "man -w cond: $page; man -w [: $bracket_page"

step "cond-explain"
found=$(env -i PATH="$system_path" bash --noprofile --norc -c 'type -P cond-explain') || fail "cond-explain is not on PATH"
[ "$found" = /usr/bin/cond-explain ] || fail "cond-explain on PATH is $found, not /usr/bin/cond-explain"
env -i PATH="$system_path" cond-explain -d / | grep -qx 'Result: true, exit status 0.' ||
  fail "cond-explain -d / does not explain a true result"
explain_page=$(man -w cond-explain) || fail "man -w cond-explain finds no page"
[ "$explain_page" = /usr/share/man/man1/cond-explain.1.gz ] || fail "man -w cond-explain gives $explain_page"
echo "cond-explain -d / explains a true result; man -w cond-explain: $explain_page"

step "cond-trace"
if dpkg-deb --contents "$deb" | grep ' \./usr/bin/cond-trace$' >/dev/null; then
  out=$(env -i PATH="$system_path" cond-trace -c '[ -n $unset ]' 2>&1) || fail "cond-trace -c fails: $out"
  expected=$'bash:1: [ -n ] -> true, status 0\n  [1] -n: true, a word that is not empty.'
  expected+=$'\n    The word -n is a primary of one word here, not the unary test -n.'
  expected+=$'\ncond-trace: 1 test traced: 0 false, 0 malformed, 1 surprising.'
  [ "$out" = "$expected" ] || fail "the installed cond-trace traces: $out"
  trace_page=$(man -w cond-trace) || fail "man -w cond-trace finds no page"
  [ "$trace_page" = /usr/share/man/man1/cond-trace.1.gz ] || fail "man -w cond-trace gives $trace_page"
  echo "cond-trace -c '[ -n \$unset ]' traces the call; man -w cond-trace: $trace_page"
else
  echo "the package has no cond-trace (built without bash-builtins)"
fi

step "dpkg -r"
dpkg -r cond
installed=0
status=$(dpkg-query -W -f='${Status}' cond 2>/dev/null || true)
case "$status" in
  "" | *not-installed*) ;;
  *) fail "after dpkg -r the package is still: $status" ;;
esac
left=()
for file in "${package_files[@]}"; do
  if [ -e "$file" ] || [ -L "$file" ]; then left+=("$file"); fi
done
[ "${#left[@]}" -eq 0 ] || fail "dpkg -r left: ${left[*]}"
[ ! -e /usr/lib/cond ] || fail "dpkg -r left the directory /usr/lib/cond"
[ ! -e /usr/share/doc/cond ] || fail "dpkg -r left the directory /usr/share/doc/cond"

echo
echo "package-check: ${deb##*/} passed"
echo "package-check: 1 passed, 0 failed, 0 skipped"  # the package, for CI's count (.ci/summary.sh)
