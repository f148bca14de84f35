#!/usr/bin/env bash
# The Debian packages each kind of work on cond needs, and the one place
# that tells which of them are missing and installs those.
#
# Usage: scripts/setup-deps.sh [--check] SET...
#   SET      program   build the program alone (the first set-up command)
#            tests     build and run every test (the second one)
#            format    clang-format, for scripts/check-format.sh
#            analysis  clang-tidy, cppcheck, the manual-page lint, and format
#            fuzz      the libFuzzer targets
#            package   build, lint and install the Debian package
#            valgrind  the bash built-in under memcheck
#            cross     the cross builds CI runs: Debian's cross compilers,
#                      qemu-user, GoogleTest's sources, arm64's and armhf's musl
#            fresh     the fresh-machine check: debootstrap, git
#            ci        everything .ci/run does
#   --check  only name what is missing, install nothing: exit 0 when
#            nothing is, 2 when something is
#
# Without --check it installs what is missing and nothing else: apt-get
# update only then, apt-get install --no-install-recommends of exactly the
# missing packages (no upgrade of anything already there), non-interactive.
# A package of another architecture (musl-dev:arm64) needs that
# architecture in dpkg's list first: it is added, and said so, only when
# such a package is missing and dpkg does not know its architecture yet.
# As root it runs apt-get and dpkg itself, otherwise through sudo.
set -euo pipefail

usage() {
  sed -n '5,18s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

# The packages of one set, by the names Debian 12 and 13 both give them:
# no version in a name, so that each release brings its own (libclang-rt-dev
# is the compiler runtime of the release's default clang, whatever its
# major version). musl-tools gives the default build its static C library
# (without it the build uses glibc's); bash-builtins has the headers of the
# shell's loadable built-in interface (the analysis needs them too: without
# them the built-in's and cond-trace's sources are not configured, and
# clang-tidy has no compile command to read them with); xfsprogs makes the file system whose
# inode numbers pass 2^32; lcov (genhtml) and bats are what cond-trace's
# coverage tests hand its files to and run under it, and libxml2-utils
# (xmllint) the XML parser that reads its Cobertura reports. The cross builds take GoogleTest from its
# sources (googletest) and run under qemu-user's static emulators, which
# binfmt_misc starts for the programs the tests run; arm64's is linked
# against its musl, and armhf's programs are built and linked against its
# musl. The fresh-machine check makes its chroots with debootstrap and
# clones the commit with git.
packages_of() {
  case "$1" in
    program) echo cmake ninja-build g++ musl-tools ;;
    tests) echo "$(packages_of program) libgtest-dev bash-builtins xfsprogs lcov bats libxml2-utils" ;;
    cross) echo "$(packages_of tests) googletest qemu-user-static g++-i686-linux-gnu g++-aarch64-linux-gnu" \
      "g++-s390x-linux-gnu g++-arm-linux-gnueabihf musl-dev:arm64 musl-dev:armhf" ;;
    format) echo clang-format ;;
    analysis) echo "cmake ninja-build g++ bash-builtins clang-tidy cppcheck mandoc $(packages_of format)" ;;
    fuzz) echo cmake ninja-build clang libclang-rt-dev ;;
    fresh) echo debootstrap git ;;
    package) echo "$(packages_of program) lintian man-db" ;;
    valgrind) echo "$(packages_of program) bash-builtins valgrind" ;;
    ci) echo "$(packages_of tests) $(packages_of analysis) $(packages_of fuzz) $(packages_of package)" \
      "$(packages_of valgrind) $(packages_of cross) $(packages_of fresh)" ;;
  esac
}

check_only=0
sets=()
for arg in "$@"; do
  case "$arg" in
    --check) check_only=1 ;;
    -h | --help) usage ;;
    -*) echo "setup-deps: unknown option '$arg'" >&2; usage ;;
    program | tests | format | analysis | fuzz | package | valgrind | cross | fresh | ci) sets+=("$arg") ;;
    *) echo "setup-deps: unknown set '$arg'" >&2; usage ;;
  esac
done
[ "${#sets[@]}" -gt 0 ] || usage

wanted=()
for set in "${sets[@]}"; do
  read -r -a names <<<"$(packages_of "$set")"
  wanted+=("${names[@]}")
done

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}
missing=()
for pkg in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  installed "$pkg" || missing+=("$pkg")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup-deps: nothing missing for: ${sets[*]}"
  exit 0
fi
# The architectures of missing foreign packages that dpkg does not know.
native=$(dpkg --print-architecture)
unknown_arches=()
for pkg in "${missing[@]}"; do
  case "$pkg" in
    *:*)
      arch=${pkg##*:}
      if [ "$arch" != "$native" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
        [[ " ${unknown_arches[*]} " != *" $arch "* ]]; then
        unknown_arches+=("$arch")
      fi
      ;;
  esac
done

if [ "$check_only" -eq 1 ]; then
  echo "setup-deps: missing Debian packages for ${sets[*]}: ${missing[*]}" >&2
  for arch in "${unknown_arches[@]}"; do
    echo "setup-deps: they need the architecture $arch added to dpkg first (dpkg --add-architecture $arch)" >&2
  done
  echo "setup-deps: install them with: scripts/setup-deps.sh ${sets[*]}" >&2
  exit 2
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup-deps: missing ${missing[*]}; installing them needs root, and sudo is not there" >&2
  exit 1
fi
for arch in "${unknown_arches[@]}"; do
  echo "setup-deps: adding the architecture $arch to dpkg, for its packages: dpkg --add-architecture $arch"
  "${as_root[@]}" dpkg --add-architecture "$arch"
done
echo "setup-deps: installing ${missing[*]}"
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0)
"${apt[@]}" update
"${apt[@]}" install --no-install-recommends "${missing[@]}"
