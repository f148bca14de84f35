#!/usr/bin/env bash
# Builds cond and its tests for another architecture with Debian's cross
# compiler and runs the whole suite, under qemu-user where this machine
# cannot run the target's programs itself.
#
# Usage: scripts/cross-test.sh TARGET [CMAKE_ARGS...]
#   TARGET      a toolchain of cmake/toolchains: i686-linux-gnu,
#               aarch64-linux-gnu, s390x-linux-gnu, arm-linux-gnueabihf
#   CMAKE_ARGS  passed to the configure, e.g. -DCOND_LIBC=musl
# The build tree is build-TARGET (build-TARGET-musl with -DCOND_LIBC=musl),
# the release build of the program with the tests built quickly
# (COND_QUICK_TESTS): the program is the one a user of the target runs.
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

[ $# -ge 1 ] || { sed -n '5,12s/^# \{0,1\}//p' "$0" >&2; exit 2; }
target=$1
shift
toolchain=cmake/toolchains/$target.cmake
[ -f "$toolchain" ] || { echo "cross-test: no toolchain file $toolchain" >&2; exit 2; }
build=build-$target
for arg in "$@"; do
  case "$arg" in -DCOND_LIBC=musl) build=$build-musl ;; esac
done

scripts/setup-deps.sh --check cross >/dev/null
cmake --preset release -B "$build" --toolchain "$toolchain" -DCOND_QUICK_TESTS=ON "$@"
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
