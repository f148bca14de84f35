#!/usr/bin/env bash
# Builds cond and its tests for another architecture with Debian's cross
# compiler and runs the whole suite, under qemu-user where this machine
# cannot run the target's programs itself.
#
# Usage: scripts/cross-test.sh TARGET [--tests-from HOST_BUILD] [CMAKE_ARGS...]
#   TARGET      a toolchain of cmake/toolchains: i686-linux-gnu,
#               aarch64-linux-gnu, s390x-linux-gnu, arm-linux-gnueabihf
#   --tests-from HOST_BUILD
#               build only the in-process suites for the target and run
#               the end-to-end suites of HOST_BUILD, a native build with
#               its tests, against the target's cond and cond-explain
#   CMAKE_ARGS  passed to the configure, e.g. -DCOND_LIBC=musl
# The build tree is build-TARGET (build-TARGET-musl with -DCOND_LIBC=musl),
# the release build of the program with the tests built quickly
# (COND_QUICK_TESTS): the program is the one a user of the target runs.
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
# registered, and on exit removes what it registered and unmounts what it
# mounted. Where binfmt_misc cannot be had, it says so in one line and
# exits 0 without running the tests.
#
# Last it packs the build (cpack -G DEB) and checks that the package is
# named and marked for the target's Debian architecture.
#
# Installs nothing; scripts/setup-deps.sh cross installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 1 ] || { sed -n '5,15s/^# \{0,1\}//p' "$0" >&2; exit 2; }
target=$1
shift
host_build=""
if [ "${1:-}" = --tests-from ]; then
  [ $# -ge 2 ] || { echo "cross-test: --tests-from needs a build directory" >&2; exit 2; }
  host_build=$2
  shift 2
  [ -f "$host_build/CTestTestfile.cmake" ] || { echo "cross-test: $host_build has no tests" >&2; exit 2; }
fi
toolchain=cmake/toolchains/$target.cmake
[ -f "$toolchain" ] || { echo "cross-test: no toolchain file $toolchain" >&2; exit 2; }
build=build-$target
for arg in "$@"; do
  case "$arg" in -DCOND_LIBC=musl) build=$build-musl ;; esac
done
suites=all
[ -z "$host_build" ] || suites=in-process

scripts/setup-deps.sh --check cross >/dev/null
cmake --preset release -B "$build" --toolchain "$toolchain" -DCOND_QUICK_TESTS=ON -DCOND_TEST_SUITES=$suites "$@"
cmake --build "$build"

# The emulator the toolchain chose, if any: qemu-NAME-static.
emulator=$(sed -n 's/^COND_CROSS_EMULATOR:FILEPATH=//p' "$build/CMakeCache.txt")
binfmt=/proc/sys/fs/binfmt_misc
mounted=0
registered=""
release_binfmt() {
  if [ -n "$registered" ]; then echo -1 >"$binfmt/$registered" || true; fi
  if [ "$mounted" -eq 1 ]; then umount "$binfmt" || true; fi
}
if [ -n "$emulator" ]; then
  name=$(basename "$emulator" -static)  # qemu-aarch64
  trap release_binfmt EXIT
  if [ ! -e "$binfmt/register" ]; then
    if ! mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
      echo "cross-test: skipped: binfmt_misc cannot be mounted here, so the tests cannot run $target's cond"
      exit 0
    fi
    mounted=1
  fi
  if [ ! -e "$binfmt/$name" ]; then
    entry=/usr/lib/binfmt.d/$name.conf
    [ -r "$entry" ] || { echo "cross-test: no binfmt entry $entry (qemu-user-static)" >&2; exit 1; }
    if ! grep -v '^#' "$entry" >"$binfmt/register" 2>/dev/null; then
      echo "cross-test: skipped: binfmt_misc does not take the entry $entry here"
      exit 0
    fi
    registered=$name
  fi
  echo "cross-test: $target's programs run under $emulator, through binfmt_misc's $name"
fi

ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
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
