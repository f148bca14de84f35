#!/usr/bin/env bash
# Makes genhtml.png, the page that genhtml draws of this example's
# coverage, as the README shows it, with the tests that went one way only
# and the one that never ran: the bats suite run under cond-trace
# --coverage in a copy of this folder, its report, genhtml of Debian's
# lcov (1.x or 2.x) and a screenshot by headless Chromium. Needs bats, lcov
# and chromium; nothing of it reaches the network.
#
#   examples/coverage/screenshot.sh [COND_TRACE]
#
# COND_TRACE: the cond-trace to run (default: the build tree's,
# build/bin/cond-trace).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cond_trace=${1:-$here/../../build/bin/cond-trace}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/example"
cp "$here/backup.sh" "$here/backup.bats" "$work/example/"
cd "$work/example"

"$cond_trace" --coverage=coverage.info bats backup.bats
"$cond_trace" --report coverage.info

# lcov 1.x asks for branch coverage through an rc setting, 2.x by a switch.
case $(genhtml --version) in
  *"version 1."*) branches=(--rc lcov_branch_coverage=1) ;;
  *) branches=(--branch-coverage) ;;
esac
genhtml "${branches[@]}" --output-directory html coverage.info >/dev/null

sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
chromium --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
  --disable-sync --user-data-dir="$work/profile" "${sandbox[@]}" --hide-scrollbars --window-size=1100,690 \
  --screenshot="$here/genhtml.png" "file://$work/example/html/example/backup.sh.gcov.html" 2>/dev/null
echo "wrote $here/genhtml.png"
