#!/usr/bin/env bash
# Builds cond and its tests for another architecture with Debian's cross
# compiler and runs the whole suite, under qemu-user where this machine
# cannot run the target's programs itself.
#
# Usage: scripts/cross-test.sh TARGET [--tests-from HOST_BUILD | --build-only] [CMAKE_ARGS...]
#   TARGET      a toolchain of cmake/toolchains: i686-linux-gnu,
#               aarch64-linux-gnu, s390x-linux-gnu, arm-linux-gnueabihf
#   --tests-from HOST_BUILD
#               build only the in-process suites for the target and run
#               the end-to-end suites of HOST_BUILD, a native build with
#               its tests, against the target's cond and cond-explain
#   --build-only  build the programs alone (the program preset) and check
#               how they are linked; no tests, no emulator
#   CMAKE_ARGS  passed to the configure, e.g. -DCOND_LIBC=musl
# The build tree is build-TARGET (build-TARGET-musl with -DCOND_LIBC=musl),
# the release build of the program with the tests built quickly
# (COND_QUICK_TESTS), or without tests for --build-only: the program is
# the one a user of the target runs.
#
# Without --tests-from every test program is built for the target and runs
# there. With it, what runs on the target is what is compiled for it: its
# cond and cond-explain, and the suites that link the layers themselves
# (COND_TEST_SUITES=in-process); the end-to-end suites, whose subject is
# the programs, start them from the host's test programs (COND_TEST_BINARY,
# COND_TEST_EXPLAIN_BINARY; COND_TEST_EMULATOR names the emulator they run
# under). Under qemu that takes half the time: the build of the target's
# test programs and the emulation of their own work are most of it.
#
# ctest starts each test program under the emulator itself, but the test
# programs exec the built cond, which only binfmt_misc hands to qemu. As
# root, this script mounts binfmt_misc when it is not, registers Debian's
# entry for the target (/usr/lib/binfmt.d/qemu-NAME.conf) when it is not
# registered, and on exit takes down what it set up, once no other run of
# it still uses that: several runs at once share the machine safely (see
# take_binfmt). Where binfmt_misc cannot be had, it says so in one line
# and exits 0 without running the tests.
#
# Last it packs the build (cpack -G DEB) and checks that the package is
# named and marked for the target's Debian architecture.
#
# Installs nothing; scripts/setup-deps.sh cross installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 1 ] || { sed -n '6,19s/^# \{0,1\}//p' "$0" >&2; exit 2; }
target=$1
shift
host_build=""
build_only=0
if [ "${1:-}" = --tests-from ]; then
  [ $# -ge 2 ] || { echo "cross-test: --tests-from needs a build directory" >&2; exit 2; }
  host_build=$2
  shift 2
  [ -f "$host_build/CTestTestfile.cmake" ] || { echo "cross-test: $host_build has no tests" >&2; exit 2; }
elif [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
toolchain=cmake/toolchains/$target.cmake
[ -f "$toolchain" ] || { echo "cross-test: no toolchain file $toolchain" >&2; exit 2; }
build=build-$target
for arg in "$@"; do
  case "$arg" in -DCOND_LIBC=musl) build=$build-musl ;; esac
done
suites=all
[ -z "$host_build" ] || suites=in-process

# binfmt_misc is shared by the whole machine, and so by every run of this
# script at once: a developer's beside CI's, or two targets of one CI. The
# runs keep what they set up in $binfmt_state (under a lock, so that one
# run's set-up and another's tear-down never interleave): a file for each
# run naming the entry it uses, a mark for each entry a run registered and
# one when a run mounted binfmt_misc. An entry a run registered is removed
# when no run uses it any more, by the last of them; binfmt_misc, when a run
# mounted it, is unmounted when nothing at all is registered in it. What
# was there before (mounted or registered by the system) is never touched.
binfmt=/proc/sys/fs/binfmt_misc
binfmt_state=/run/cond-cross-test
lock_fd=""
binfmt_lock() {
  [ -z "$lock_fd" ] || return 0  # held already: an exit while setting up
  mkdir -p "$binfmt_state/users"
  exec {lock_fd}>"$binfmt_state/lock"
  flock "$lock_fd"
}
binfmt_unlock() {
  exec {lock_fd}>&-
  lock_fd=""
}
# take_binfmt NAME: binfmt_misc with the entry NAME for this run, or a
# one-line reason and status 1 when the machine cannot give it.
take_binfmt() {
  local name=$1 entry=/usr/lib/binfmt.d/$1.conf
  binfmt_lock
  trap release_binfmt EXIT
  echo "$name" >"$binfmt_state/users/$$"
  if [ ! -e "$binfmt/register" ]; then
    if ! mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
      echo "cross-test: skipped: binfmt_misc cannot be mounted here, so the tests cannot run $target's cond"
      return 1
    fi
    touch "$binfmt_state/mounted"
  fi
  if [ ! -e "$binfmt/$name" ]; then
    [ -r "$entry" ] || { echo "cross-test: no binfmt entry $entry (qemu-user-static)" >&2; exit 1; }
    if ! grep -v '^#' "$entry" >"$binfmt/register" 2>/dev/null; then
      echo "cross-test: skipped: binfmt_misc does not take the entry $entry here"
      return 1
    fi
    touch "$binfmt_state/registered-$name"
  fi
  binfmt_unlock
}
# On exit: this run's use ends (and that of runs that died without saying
# so); what no run uses any more goes.
release_binfmt() {
  local user mark name in_use
  binfmt_lock
  rm -f "$binfmt_state/users/$$"
  for user in "$binfmt_state"/users/*; do
    [ -e "$user" ] || continue
    kill -0 "${user##*/}" 2>/dev/null || rm -f "$user"
  done
  for mark in "$binfmt_state"/registered-*; do
    [ -e "$mark" ] || continue
    name=${mark##*/registered-}
    in_use=$(cat "$binfmt_state"/users/* 2>/dev/null | grep -cx "$name" || true)
    if [ "$in_use" -eq 0 ]; then
      if [ -e "$binfmt/$name" ]; then echo -1 >"$binfmt/$name" || true; fi
      rm -f "$mark"
    fi
  done
  if [ -e "$binfmt_state/mounted" ] && [ -e "$binfmt/register" ] &&
    [ -z "$(find "$binfmt" -mindepth 1 -maxdepth 1 ! -name register ! -name status)" ]; then
    umount "$binfmt" && rm -f "$binfmt_state/mounted"
  elif [ ! -e "$binfmt/register" ]; then
    rm -f "$binfmt_state/mounted"  # unmounted by someone else meanwhile
  fi
  binfmt_unlock
}

scripts/setup-deps.sh --check cross >/dev/null
if [ "$build_only" -eq 1 ]; then
  cmake --preset program -B "$build" --toolchain "$toolchain" "$@"
else
  cmake --preset release -B "$build" --toolchain "$toolchain" -DCOND_QUICK_TESTS=ON -DCOND_TEST_SUITES=$suites "$@"
fi
cmake --build "$build"
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

if [ "$build_only" -eq 1 ]; then
  # What the linkage tests of a whole build check, with the target's tools.
  for binary in "$build/src/cond" "$build/src/explain/cond-explain"; do
    cmake -DBINARY="$binary" -DLIBC="$(cache COND_LIBC_USED)" -DSTATIC="$(cache COND_STATIC)" -DCXX_RUNTIME_FREE=ON \
      -DNM="$(cache CMAKE_NM)" -DREADELF="$(cache CMAKE_READELF)" -P tests/invocation/linkage.cmake
  done
  echo "cross-test: $target's cond and cond-explain built, linked against $(cache COND_LIBC_USED)"
fi

# The emulator the toolchain chose, if any: qemu-NAME-static.
emulator=$(cache COND_CROSS_EMULATOR)
if [ "$build_only" -eq 0 ] && [ -n "$emulator" ]; then
  name=$(basename "$emulator" -static)  # qemu-aarch64
  take_binfmt "$name" || exit 0
  echo "cross-test: $target's programs run under $emulator, through binfmt_misc's $name"
fi

[ "$build_only" -eq 1 ] || ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
if [ -n "$host_build" ]; then
  echo "cross-test: $host_build's end-to-end suites against $target's cond and cond-explain"
  emulator_name=""
  [ -z "$emulator" ] || emulator_name=$(basename "$emulator")
  COND_TEST_BINARY="$PWD/$build/src/cond" COND_TEST_EXPLAIN_BINARY="$PWD/$build/src/explain/cond-explain" \
    COND_TEST_EMULATOR="$emulator_name" \
    ctest --test-dir "$host_build" --output-on-failure -j"$(nproc)" -LE 'builtin|install|build|in-process'
fi

# The package is the target's: its name and its Architecture field.
declare -A deb_arch=([i686-linux-gnu]=i386 [aarch64-linux-gnu]=arm64 [s390x-linux-gnu]=s390x
                     [arm-linux-gnueabihf]=armhf)
arch=${deb_arch[$target]}
rm -f "$build"/cond_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
package=$(echo "$build"/cond_*.deb)
field=$(dpkg-deb --field "$package" Architecture)
if [ "$package" = "${package%_"$arch".deb}" ] || [ "$field" != "$arch" ]; then
  echo "cross-test: the package for $arch is $package, Architecture: $field" >&2
  exit 1
fi
echo "cross-test: $(basename "$package"), Architecture: $field"
