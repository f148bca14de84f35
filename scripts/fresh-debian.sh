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
# status it prints, which must be 0. Each release's system is made in a
# folder of its own under /var/tmp and removed at the end, with every mount
# made for it (/proc, /sys, /dev), also when a step fails. The logs stay
# in build-fresh/.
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

# The two commands: the lines of the sh blocks of the set-up section.
mapfile -t commands < <(awk '/^## /{section = ($0 == "## Set-up on a fresh Debian machine")}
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
proxy=$(apt-config dump --format '%v' Acquire::http::Proxy 2>/dev/null || true)
[ -z "$proxy" ] || export http_proxy=$proxy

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

# mount_in ARGS... TARGET: a mount under the system, recorded for clean_up.
mount_in() {
  mount "$@"
  mounts+=("${*: -1}")
}

for release in "$@"; do
  work=$(mktemp -d /var/tmp/cond-fresh-"$release".XXXXXX)
  root=$work/root
  if [ -n "$mirror" ] &&
    ! /usr/lib/apt/apt-helper download-file "$mirror/dists/$release/InRelease" "$work/InRelease" >/dev/null 2>&1; then
    echo "fresh-debian: skipped: no package registry at $mirror for $release"
    exit 0
  fi
  log=$logs/$release.log
  echo "fresh-debian: $release: a minimal system in $root (log: $log)"
  if ! debootstrap --variant=minbase "$release" "$root" ${mirror:+"$mirror"} >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "fresh-debian: $release: debootstrap failed" >&2
    exit 1
  fi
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
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      /bin/sh -c "cd /root/cond && $command" >"$log.$((i + 1))" 2>&1 || status=$?
    tail -n 5 "$log.$((i + 1))"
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
  clean_up
  echo "fresh-debian: $release: both set-up commands passed"
done
