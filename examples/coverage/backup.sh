#!/bin/bash
# backup.sh FILE [DIR]: copies FILE to DIR/FILE.bak (DIR defaults to the
# current directory), keeping the copy before it as FILE.bak.1. With
# PRUNE=yes it also removes the older copies that earlier versions of it
# kept (FILE.bak.2 and up).
file=${1-}
dir=${2-.}

prune() {
  for old in "$dir/${file##*/}".bak.[2-9]; do
    [ -e "$old" ] || continue
    rm -f "$old"
  done
}

if [ -z "$file" ]; then
  echo "usage: backup.sh FILE [DIR]" >&2
  exit 2
fi
[ -f "$file" ] || { echo "backup.sh: no such file: $file" >&2; exit 1; }
[ -d "$dir" ] || mkdir -p "$dir"

copy=$dir/${file##*/}.bak
if [ -e "$copy" ]; then
  mv "$copy" "$copy.1"
fi
cp "$file" "$copy"
[ -s "$copy" ] || echo "backup.sh: $file is empty" >&2
[ "${PRUNE-}" != yes ] || prune
echo "$copy"
