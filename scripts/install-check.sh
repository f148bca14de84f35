#!/usr/bin/env bash
# The README's install into a user's prefix, checked as a user meets it:
# with COND_INSTALL_BRACKET=OFF the prefix gets cond, cond-explain and their
# pages and no "[" (which everything that looks "[" up through PATH would
# then run);
# with the default it gets both names; the bash built-in comes with either;
# and each time the uninstall target removes every file again. Builds the
# program alone, in a directory of its own, and installs into fresh
# temporary prefixes: nothing outside them changes.
#
# Usage: scripts/install-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh --check program >/dev/null
fail() { echo "install-check: FAILED: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build="$work/build"

# check_install BRACKET EXPECTED...: configure with COND_INSTALL_BRACKET,
# install into a fresh prefix, compare the files there (links shown with
# their contents) with EXPECTED, then uninstall and see nothing left.
check_install() {
  local bracket=$1 prefix="$work/prefix-$1"
  shift
  cmake --preset program -B "$build" -DCOND_INSTALL_BRACKET="$bracket" >/dev/null
  cmake --build "$build" >/dev/null
  # The bash built-in is installed whenever the build has one (it needs
  # bash-builtins), whatever the bracket setting.
  [ ! -f "$build/bash/cond" ] || set -- "$@" lib/bash/cond
  # So is cond-trace, with its loadable, their start-up file and its page.
  [ ! -f "$build/lib/bash/cond-trace" ] ||
    set -- "$@" bin/cond-trace lib/bash/cond-trace lib/bash/cond-trace.bash share/man/man1/cond-trace.1.gz
  cmake --install "$build" --prefix "$prefix" >/dev/null
  local found expected
  found=$(cd "$prefix" && find . -type l -printf '%p -> %l\n' -o ! -type d -printf '%p\n' | sed 's|^\./||' | LC_ALL=C sort)
  expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
  if [ "$found" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$found") || true
    fail "COND_INSTALL_BRACKET=$bracket installed other files than the ones above"
  fi
  "$prefix/bin/cond" -d / || fail "the installed cond says / is no directory"
  "$prefix/bin/cond-explain" -d / | grep -qx 'Result: true, exit status 0.' ||
    fail "the installed cond-explain does not explain -d /"
  if [ -f "$prefix/bin/cond-trace" ]; then
    "$prefix/bin/cond-trace" -c 'cond -d /' 2>&1 | grep -qx '  \[1\] -d /: true, a directory.' ||
      fail "the installed cond-trace does not trace cond -d /"
  fi
  cmake --build "$build" --target uninstall >/dev/null
  left=$(find "$prefix" ! -type d)
  [ -z "$left" ] || fail "uninstall left: $left"
  local list
  printf -v list '%s, ' "$@"
  echo "install-check: COND_INSTALL_BRACKET=$bracket installs and uninstalls ${list%, }"
}

explain_files=(bin/cond-explain share/man/man1/cond-explain.1.gz)
check_install OFF bin/cond share/man/man1/cond.1.gz "${explain_files[@]}"
check_install ON bin/cond "bin/[ -> cond" share/man/man1/cond.1.gz "share/man/man1/[.1.gz -> cond.1.gz" \
  "${explain_files[@]}"
echo "install-check: passed"
echo "install-check: 2 passed, 0 failed, 0 skipped"  # the two installs, for CI's count (.ci/summary.sh)
