#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format; prints what would change
# and exits non-zero when any file is off. Usage: scripts/check-format.sh
# (CLANG_FORMAT names another clang-format binary).
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
scripts/setup-deps.sh --check format >/dev/null
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check-format: $clang_format not found" >&2
  exit 2
fi

# The source folders and any C++ file at the top of the tree; build trees
# are left out, since they hold generated files.
dirs=()
for dir in src tests fuzz bench; do
  [ -d "$dir" ] && dirs+=("$dir")
done
files=()
while IFS= read -r -d '' file; do
  files+=("$file")
done < <({ find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0
           find . -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) -print0; } | sort -z)

if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format: no C++ files found" >&2
  exit 2
fi

if "$clang_format" --dry-run --Werror "${files[@]}"; then
  echo "check-format: ${#files[@]} files follow .clang-format"
else
  echo "check-format: files above differ from .clang-format; run: clang-format -i <file>" >&2
  exit 1
fi
