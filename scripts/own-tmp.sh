#!/usr/bin/env bash
# /tmp and /var/tmp of one's own, to see exactly what a run leaves there on
# a machine where others make and remove their own files there meanwhile:
# the run sees only its own, and nobody else sees them.
#
# Usage: scripts/own-tmp.sh DIR [--keep PATH]... COMMAND [ARG...]
#   Runs COMMAND, as root, in a mount namespace of its own in which /tmp
#   and /var/tmp are the folders DIR/tmp and DIR/var-tmp, made empty first
#   (with the machine's mode 1777). The working directory and each PATH
#   kept stay at their paths, also when they lie under /tmp or /var/tmp:
#   each is bound at its own path inside the new folder. In the namespace
#   OWN_TMP is DIR, OWN_TMP_IDS the device and inode numbers of its two
#   folders, and OWN_TMP_KEPT the kept paths, one a line.
# Usage: scripts/own-tmp.sh --inside DIR
#   Status 0 when /tmp and /var/tmp are DIR's own (the command runs under
#   scripts/own-tmp.sh DIR), else 1: a run inside another one, whose
#   OWN_TMP it inherits, is not inside DIR's.
# Usage: scripts/own-tmp.sh --left
#   Inside: what lies in /tmp and /var/tmp apart from the way to the kept
#   paths, one path a line; nothing when the run left nothing there.
#   Refused (status 2) unless /tmp and /var/tmp are the ones OWN_TMP names.
#
# Without root, or where no mount namespace of private mounts can be made
# (in a chroot, whose / is no mount of its own), it says so on standard
# error and exits 77: the binds would otherwise reach the machine's /tmp.
set -euo pipefail

# The device and inode numbers of two folders, on one line.
ids_of() { stat -c %d:%i "$@" | tr '\n' ' '; }

# inside DIR: this is the namespace own-tmp.sh made for DIR: OWN_TMP names
# DIR, and /tmp and /var/tmp are the folders it bound there. (DIR itself
# may be out of sight: under /tmp, and not kept.)
inside() {
  local dir
  dir=$(cd "$1" 2>/dev/null && pwd) || case "$1" in /*) dir=$1 ;; *) dir=$PWD/$1 ;; esac
  [ "${OWN_TMP:-}" = "$dir" ] && [ "$(ids_of /tmp /var/tmp)" = "${OWN_TMP_IDS:-}" ]
}

# left_in DIR: what DIR holds apart from the way to the kept paths.
left_in() {
  local dir=$1 entry kept on_the_way
  for entry in "$dir"/* "$dir"/.[!.]* "$dir"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    on_the_way=0
    while IFS= read -r kept; do
      [ -n "$kept" ] || continue
      if [ "$entry" = "$kept" ]; then
        on_the_way=2
      elif [ "$on_the_way" -eq 0 ] && [[ "$kept" == "$entry"/* ]] && [ -d "$entry" ] && [ ! -L "$entry" ]; then
        on_the_way=1
      fi
    done <<<"${OWN_TMP_KEPT:-}"
    case "$on_the_way" in
      0) echo "$entry" ;;
      1) left_in "$entry" ;;
    esac
  done
}

if [ "${1:-}" = --inside ]; then
  [ $# -eq 2 ] || { echo "own-tmp: --inside needs a folder" >&2; exit 2; }
  inside "$2" && exit 0
  exit 1
fi
if [ "${1:-}" = --left ]; then
  # Anywhere else this would list the machine's /tmp, which holds other
  # users' files, and the ways to the kept paths could not be told apart.
  if [ -z "${OWN_TMP:-}" ] || [ "$(ids_of /tmp /var/tmp)" != "${OWN_TMP_IDS:-}" ]; then
    echo "own-tmp: --left outside the /tmp of scripts/own-tmp.sh ${OWN_TMP:-DIR}" >&2
    exit 2
  fi
  left_in /tmp
  left_in /var/tmp
  exit 0
fi

[ $# -ge 2 ] || { sed -n 's/^# Usage:/Usage:/p' "$0" | head -1 >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
  echo "own-tmp: needs root, for a mount namespace" >&2
  exit 77
fi
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "own-tmp: no mount namespace of private mounts here (a chroot, whose / is no mount?)" >&2
  exit 77
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
shift
kept=("$PWD")
while [ "${1:-}" = --keep ]; do
  kept+=("$(cd "$2" && pwd)")
  shift 2
done
[ $# -ge 1 ] || { echo "own-tmp: no command" >&2; exit 2; }

rm -rf "$dir/tmp" "$dir/var-tmp"
mkdir -m 1777 "$dir/tmp" "$dir/var-tmp"
ids=$(ids_of "$dir/tmp" "$dir/var-tmp")
# Where each kept path under /tmp or /var/tmp is bound inside the new one;
# a path inside another kept one comes with it.
binds=()
for path in "${kept[@]}"; do
  case "$path/" in
    /tmp/*) inner=$dir/tmp/${path#/tmp/} ;;
    /var/tmp/*) inner=$dir/var-tmp/${path#/var/tmp/} ;;
    *) continue ;;
  esac
  inside=0
  for other in "${kept[@]}"; do
    [[ "$path" != "$other"/* ]] || inside=1
  done
  [ "$inside" -eq 1 ] || { mkdir -p "$inner"; binds+=("$path" "$inner"); }
done

# The binds of /tmp and /var/tmp are recursive, so that the kept paths
# bound inside them come along.
printf -v kept_lines '%s\n' "${kept[@]}"
exec unshare --mount --propagation private env OWN_TMP="$dir" OWN_TMP_IDS="$ids" OWN_TMP_KEPT="$kept_lines" bash -c '
  set -e  # the command runs only once every mount is made
  dir=$1 count=$2
  shift 2
  while [ "$count" -gt 0 ]; do
    mount --bind "$1" "$2"
    shift 2
    count=$((count - 2))
  done
  # From inside DIR, by relative names: DIR itself may lie under /tmp or
  # /var/tmp, and the first mount would hide it from the second.
  here=$PWD
  cd "$dir"
  mount --rbind tmp /tmp
  mount --rbind var-tmp /var/tmp
  cd "$here"
  exec "$@"' own-tmp "$dir" "${#binds[@]}" "${binds[@]}" "$@"
