#!/usr/bin/env bash
# The README's set-up on a fresh machine: for each Debian release named, a
# minimal system made by debootstrap (--variant=minbase: no compiler, no
# make, no git), the commit checked out in it, and the two set-up commands
# of README.md run there as root, exactly as the README writes them.
#
# Usage: scripts/fresh-debian.sh RELEASE...   (codenames: bookworm trixie)
#
# The commands are read from README.md's set-up section, so that what is
# checked is what a newcomer copies. Each must end with status 0, and with
# no CMake warning in its output; the first one's last line is the exit
# status it prints, which must be 0, and of the second, which runs the
# tests, ctest's summary is shown. Then the release's own clang-format,
# clang-tidy and cppcheck check the tree (scripts/setup-deps.sh analysis,
# scripts/check-format.sh, scripts/static-analysis.sh): the machine CI runs
# on has those of its own release only, and a newer analyser finds what an
# older one does not. Each release's system is made in a folder of its own
# under /var/tmp and removed at the end, with every mount made for it
# (/proc, /sys, /dev), also when a step fails. The logs stay in
# build-fresh/.
#
# The minimal system debootstrap makes is kept, for each release, as a
# tarball in /var/cache/cond-fresh-debian (FRESH_DEBIAN_CACHE names another
# folder), with a stamp of what it was made from: the release's signed
# index (InRelease) as the mirror serves it, debootstrap's version and the
# architecture. A later run unpacks it instead of making the system again,
# which is the same system as long as the archive has not moved on; it is
# made from nothing again when the mirror's index differs from the
# stamp's, or when the tarball is missing or does not match its checksum
# or cannot be unpacked. Runs at once take turns at a release's cache.
#
# The packages come from the mirror apt uses here for its own release (with
# apt's proxy, if it has one), else from debootstrap's default. Without root
# or without a reachable package registry it says so in one line and exits
# 0. Installs nothing; scripts/setup-deps.sh fresh installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 1 ] || { sed -n '7p' "$0" | sed 's/^# //' >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-debian: skipped: making and entering a chroot needs root"
  exit 0
fi
scripts/setup-deps.sh --check fresh >/dev/null

# The two commands: the lines of the sh blocks of the set-up section, which
# ends at the next heading of any level.
mapfile -t commands < <(awk '/^#+ /{section = ($0 == "### Set-up on a fresh Debian machine")}
  section && /^```/ {block = !block && $0 == "```sh"; next}
  section && block' README.md)
if [ "${#commands[@]}" -ne 2 ]; then
  echo "fresh-debian: README.md's set-up section has ${#commands[@]} command lines, not 2" >&2
  exit 1
fi

# apt's mirror for this machine's own release, and its proxy.
. /etc/os-release
mirror=$(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' 2>/dev/null |
  awk -v release="${VERSION_CODENAME:-}" '$2 == release && $3 == "main" {print $1; exit}')
mirror=${mirror:-http://deb.debian.org/debian}  # debootstrap's own default
proxy=$(apt-config dump --format '%v' Acquire::http::Proxy 2>/dev/null || true)
[ -z "$proxy" ] || export http_proxy=$proxy
arch=$(dpkg --print-architecture)
cache=${FRESH_DEBIAN_CACHE:-/var/cache/cond-fresh-debian}

logs=$PWD/build-fresh
mkdir -p "$logs"
commit=$(git rev-parse HEAD)
work=""
mounts=()
# Unmounts what was mounted, newest first; removes the system only when
# nothing is mounted under it any more.
clean_up() {
  local i left
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -R "${mounts[i]}" 2>/dev/null || umount -R -l "${mounts[i]}" || true
  done
  mounts=()
  [ -n "$work" ] || return 0
  left=$(findmnt -rn -o TARGET | grep -F "$work/" || true)
  if [ -n "$left" ]; then
    echo "fresh-debian: still mounted, so $work is left in place: $left" >&2
    return 1
  fi
  rm -rf --one-file-system "$work"
  work=""
}
trap 'clean_up || exit 1' EXIT
# Stopped (a timeout, ^C), it still unmounts and removes what it made,
# once the step at hand (a command in the chroot) has ended.
trap 'exit 130' INT
trap 'exit 143' TERM

# in_system ROOT COMMAND: COMMAND run by sh in the system's clone as root,
# with nothing of this machine's environment.
in_system() {
  chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/sh -c "cd /root/cond && $2"
}

# mount_in ARGS... TARGET: a mount under the system, recorded for clean_up.
mount_in() {
  mount "$@"
  mounts+=("${*: -1}")
}

# What a release's system is made from: its signed index without the
# signature (which changes whenever the index is signed again), and the
# tool and architecture that make it.
system_stamp() {
  echo "index $(sed '/^-----BEGIN PGP SIGNATURE-----$/,$d' "$1" | sha256sum | cut -d' ' -f1)"
  echo "debootstrap $(debootstrap --version | sed 's/^debootstrap //')"
  echo "architecture $arch"
}

# minimal_system RELEASE ROOT INRELEASE LOG: the release's minimal system
# in ROOT, unpacked from the cache when the cache holds the one the index
# makes, else made by debootstrap and kept there.
minimal_system() {
  local release=$1 root=$2 index=$3 log=$4 tarball=$cache/$1.tar.gz stamp=$cache/$1.stamp wanted lock_fd
  mkdir -p "$cache"
  exec {lock_fd}>"$cache/$release.lock"
  flock "$lock_fd"
  wanted=$(system_stamp "$index")
  if [ -f "$tarball" ] && [ -f "$stamp" ] && [ "$(sed '$d' "$stamp")" = "$wanted" ] &&
    [ "$(tail -n 1 "$stamp")" = "tarball $(sha256sum <"$tarball" | cut -d' ' -f1)" ]; then
    mkdir -p "$root"
    if tar -xpzf "$tarball" --numeric-owner -C "$root" 2>>"$log"; then
      # As debootstrap does at its end: the machine's name servers.
      cp /etc/resolv.conf "$root/etc/resolv.conf"
      echo "fresh-debian: $release: the minimal system unpacked from $tarball (the archive has not moved on)"
      exec {lock_fd}>&-
      return 0
    fi
    echo "fresh-debian: $release: $tarball cannot be unpacked; the system is made again" | tee -a "$log"
    rm -rf --one-file-system "$root"
  elif [ -f "$tarball" ] || [ -f "$stamp" ]; then
    echo "fresh-debian: $release: the cached system is not the one the archive makes now, or is damaged; made again"
  fi
  rm -f "$tarball" "$stamp"
  if ! debootstrap --variant=minbase "$release" "$root" "$mirror" >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "fresh-debian: $release: debootstrap failed" >&2
    exit 1
  fi
  # Written aside and then moved, so that a run that stops halfway leaves
  # no tarball that looks whole.
  if tar -cpf - --numeric-owner -C "$root" . | gzip -1 >"$tarball.part" &&
    { echo "$wanted"; echo "tarball $(sha256sum <"$tarball.part" | cut -d' ' -f1)"; } >"$stamp.part"; then
    mv "$tarball.part" "$tarball"
    mv "$stamp.part" "$stamp"
    echo "fresh-debian: $release: the minimal system made, and kept in $tarball"
  else
    rm -f "$tarball.part" "$stamp.part"
    echo "fresh-debian: $release: the minimal system made; it could not be kept in $cache"
  fi
  exec {lock_fd}>&-
}

for release in "$@"; do
  work=$(mktemp -d /var/tmp/cond-fresh-"$release".XXXXXX)
  root=$work/root
  if ! /usr/lib/apt/apt-helper download-file "$mirror/dists/$release/InRelease" "$work/InRelease" >/dev/null 2>&1; then
    echo "fresh-debian: skipped: no package registry at $mirror for $release"
    exit 0
  fi
  log=$logs/$release.log
  : >"$log"
  echo "fresh-debian: $release: a minimal system in $root (log: $log)"
  minimal_system "$release" "$root" "$work/InRelease" "$log"
  git clone --quiet --no-checkout "$PWD" "$root/root/cond"
  git -C "$root/root/cond" checkout --quiet --detach "$commit"
  mount_in -t proc proc "$root/proc"
  mount_in -t sysfs sysfs "$root/sys"
  # The machine's devices (pseudo-terminals and loop devices for the tests),
  # as a slave copy: unmounting it takes nothing from the machine's /dev.
  mount_in --rbind --make-rslave /dev "$root/dev"

  for i in "${!commands[@]}"; do
    command=${commands[i]}
    echo "fresh-debian: $release: $command"
    status=0
    in_system "$root" "$command" >"$log.$((i + 1))" 2>&1 || status=$?
    # ctest's summary when the command ran tests (with the tests that did
    # not run and those that failed), else the command's last lines.
    if grep -q '^[0-9]*% tests passed, ' "$log.$((i + 1))"; then
      sed -n '/^[0-9]*% tests passed, /,$p' "$log.$((i + 1))"
    else
      tail -n 5 "$log.$((i + 1))"
    fi
    if [ "$status" -ne 0 ]; then
      echo "fresh-debian: $release: the command ended with status $status (log: $log.$((i + 1)))" >&2
      exit 1
    fi
    if grep -n 'CMake Warning' "$log.$((i + 1))" >&2; then
      echo "fresh-debian: $release: the command printed a CMake warning (log: $log.$((i + 1)))" >&2
      exit 1
    fi
    if [ "$i" -eq 0 ] && [ "$(tail -n 1 "$log.1")" != 0 ]; then
      echo "fresh-debian: $release: the example did not print the status 0" >&2
      exit 1
    fi
  done
  # The analysers' packages, then their findings, which are shown whole.
  echo "fresh-debian: $release: the release's analysers: scripts/check-format.sh, scripts/static-analysis.sh"
  if ! in_system "$root" "scripts/setup-deps.sh analysis" >"$log.analysis" 2>&1; then
    tail -n 20 "$log.analysis" >&2
    echo "fresh-debian: $release: the analysers could not be installed (log: $log.analysis)" >&2
    exit 1
  fi
  status=0
  in_system "$root" "scripts/check-format.sh && scripts/static-analysis.sh" 2>&1 | tee -a "$log.analysis" ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "fresh-debian: $release: the analysis ended with status $status (log: $log.analysis)" >&2
    exit 1
  fi
  clean_up
  echo "fresh-debian: $release: both set-up commands and the release's analysers passed"
done
