#!/usr/bin/env bash
# Static analysis of src/: clang-tidy with the checks of .clang-tidy, over a
# compile_commands.json from a configured (not built) tree, and cppcheck
# with the macros the build defines (.cppcheck-definitions.cfg) and the
# suppressions of .cppcheck-suppressions. Fails on any finding.
#
# Run from anywhere:   scripts/static-analysis.sh
# Environment:
#   TIDY_BUILD_DIR  directory for the compile_commands.json (default build-tidy)
#   CLANG_TIDY      clang-tidy binary (default clang-tidy)
#
# Installs nothing; scripts/setup-deps.sh analysis installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${TIDY_BUILD_DIR:-build-tidy}"
tidy="${CLANG_TIDY:-clang-tidy}"

scripts/setup-deps.sh --check analysis >/dev/null
if ! command -v "$tidy" >/dev/null 2>&1; then
  echo "static-analysis.sh: $tidy not found" >&2
  exit 2
fi

# Only the production code is analysed: the "program" preset's settings
# (no tests, so GoogleTest need not be there), in a tree of its own, which
# is configured, not built, for its compile_commands.json.
cmake --preset program -B "$build" >/dev/null

status=0
mapfile -t sources < <(find src -name '*.cpp' | sort)

echo "== clang-tidy ($("$tidy" --version | grep -o 'version [0-9.]*'), ${#sources[@]} files)"
log="$build/clang-tidy.log"
# One process per file, in parallel; the warnings-as-errors of .clang-tidy
# make any finding a failed run.
if ! printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet >"$log" 2>&1; then
  status=1
fi
# Keep the findings, drop the "N warnings generated" chatter.
grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings' "$log" || true
grep -qE '(warning|error):' "$log" && status=1

echo "== cppcheck ($(cppcheck --version))"
if ! cppcheck --enable=warning,style,performance,portability --error-exitcode=1 \
    --std=c++20 --language=c++ --library=posix -I src --quiet \
    --library=.cppcheck-definitions.cfg --suppressions-list=.cppcheck-suppressions src/; then
  status=1
fi

if [ "$status" -ne 0 ]; then
  echo "static-analysis.sh: FAILED" >&2
else
  echo "static-analysis.sh: clean"
fi
exit "$status"
