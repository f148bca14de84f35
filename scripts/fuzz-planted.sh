#!/usr/bin/env bash
# Shows that each check of the fuzz targets can fail: plants one wrong
# answer at a time in a copy of the sources, builds the target that should
# see it, fuzzes it from its seeds for at most PLANTED_SECONDS (120) and
# wants the target's own report ("check failed") back. A plant that is not
# reported, or a planted copy that does not build, fails the script. The
# working tree is never changed.
#
# Usage: scripts/fuzz-planted.sh [PLANT_NAME...]   (default: every plant)
# Writes build-fuzz-planted/ (PLANTED_DIR names another folder): the copy
# of the sources (tree/), its fuzz build (build/), and for each plant its
# log (NAME.log) and finding. Each target's own files (its fixture tree)
# go into a folder of the plant's, removed when the target has ended,
# however it ended; the target aborts on the finding it is planted for.
# The last line counts the plants: "fuzz-planted: P passed, F failed, S
# skipped".
#
# Needs what scripts/fuzz.sh needs (scripts/setup-deps.sh fuzz). The plant
# that only runs under other ids show is skipped, with the reason, when not
# run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh --check fuzz >/dev/null
seconds=${PLANTED_SECONDS:-120}
out=${PLANTED_DIR:-$PWD/build-fuzz-planted}
mkdir -p "$out"
out=$(cd "$out" && pwd)
tree=$out/tree
build=$out/build

# name|target|file|sed expression: one wrong answer each, and the check
# that must report it.
plants=(
  # the exit status against the reference: supplementary groups ignored,
  # which only the runs under an ordinary uid with a group list show
  "groups-ignored|program_fuzzer|src/predicates/file_status.cpp|s/int found = in_supplementary_groups(gid);/int found = 0;/"
  # ... and file times compared to the second, which the fixture's times a
  # nanosecond apart show
  "times-in-seconds|program_fuzzer|src/predicates/binary.cpp|s/: (a.tv_nsec > b.tv_nsec) - (a.tv_nsec < b.tv_nsec);/: 0;/"
  # the diagnostic against the reference's, with the same status
  "diagnostic-text|program_fuzzer|src/invocation/entry.cpp|s/too many arguments/too many words/"
  # ... and output that failed taken for written, which only the runs with
  # a failing standard output show
  "write-error-ignored|program_fuzzer|src/invocation/help_version.cpp|s/if (write_pieces(STDOUT_FILENO, pieces, count) != 0) write_error();/write_pieces(STDOUT_FILENO, pieces, count);/"
  # ... and no descriptor a terminal, which only the runs with a terminal show
  "terminal-never|program_fuzzer|src/predicates/unary.cpp|s/int answer = isatty(descriptor);/int answer = 0;/"
  # the explanation: a negation that states its own value as its operand's
  "negation-operand|explain_fuzzer|src/explain/combination.cpp|s/put_truth(t->nodes\[x.first\].value);/put_truth(x.value);/"
  # ... a Result line whose verdict contradicts the exit status
  "result-verdict|explain_fuzzer|src/explain/combination.cpp|s/put_truth(run.status == 0);/put_truth(run.status != 0);/"
  # ... a NUL byte in the text
  "nul-byte|explain_fuzzer|src/explain/combination.cpp|s/^  put(\".\\\\n\");/  put_char('\\\\0');\\n  put(\".\\\\n\");/"
  # the option scanner against the lockstep one: an argument glued to a
  # short option that loses its first byte
  "glued-argument|scanner_fuzzer|src/options/scanner.cpp|s/    optarg = rest;/    optarg = rest + 1;/"
  # cond-trace's coverage files: a branch of a block that never ran
  # written as one run and never taken, which the reader then reads so
  "dash-as-count|coverage_fuzzer|src/trace/coverage/tracefile_write.cpp|s/put_char('-');/put_char('0');/"
  # ... a line end in a site's text written as it is, which ends the line
  "text-line-end|coverage_fuzzer|src/trace/coverage/tracefile_write.cpp|s/} else if (c == '\\\\n') {/} else if (c == 1) {/"
  # ... and a malformed call counted as a hit of its line
  "malformed-hit|coverage_fuzzer|src/trace/coverage/run_sites.cpp|s/if (run->branches\\[i\\].branch != outcome_malformed)$/if (1)/"
  # the trace record: a quote inside a single-quoted word written as it is,
  # which the shell reads as the end of the quoting
  "quote-unescaped|trace_record_fuzzer|src/trace/shared/shell_words.cpp|s/      put(\"'..''\");/      put_char(word[i]);/"
  # ... and a full buffer of a long record dropped instead of written
  "full-buffer-dropped|trace_record_fuzzer|src/base/text.cpp|s/    if (used == sizeof buffer) flush();/    if (used == sizeof buffer) used = 0;/"
  # ... a shortened word whose length is told one byte short
  "shortening-length|trace_record_fuzzer|src/base/text.cpp|/^void put_shortening/,/^}/s/put_unsigned(n);/put_unsigned(n - 1);/"
  # ... and a malformed call not counted as malformed
  "malformed-uncounted|trace_record_fuzzer|src/trace/loadable/trace_record.cpp|s/    facts.kinds = call_malformed;/    facts.kinds = 0;/"
)

wanted=("$@")
for name in "${wanted[@]}"; do
  printf '%s\n' "${plants[@]}" | grep -q "^$name|" || { echo "fuzz-planted: no plant named $name" >&2; exit 2; }
done
rm -rf "$tree"
mkdir -p "$tree"
git ls-files -z | xargs -0 cp --parents -t "$tree"
# The build is configured once; each plant then rebuilds one file.
cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCOND_BUILD_FUZZERS=ON -DCOND_BUILD_TESTS=OFF -DCOND_STATIC=OFF >/dev/null

run_files=""
trap 'rm -rf "$run_files"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

passed=0 failed=0 skipped=0
for plant in "${plants[@]}"; do
  IFS='|' read -r name target file expression <<<"$plant"
  if [ "${#wanted[@]}" -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then continue; fi
  if [ "$name" = groups-ignored ] && [ "$(id -u)" -ne 0 ]; then
    echo "$name: skipped, not root: the runs under other ids need it"
    skipped=$((skipped + 1))
    continue
  fi
  cp "$file" "$tree/$file"
  sed -i "$expression" "$tree/$file"
  if cmp -s "$file" "$tree/$file"; then
    echo "$name: the plant no longer applies to $file"
    failed=$((failed + 1))
    continue
  fi
  log=$out/$name.log
  findings=$out/$name-finding/
  rm -rf "$findings" "$out/$name-corpus"
  mkdir -p "$findings" "$out/$name-corpus"
  chmod 1777 "$findings"
  if ! cmake --build "$build" --target "$target" -j"${PLANTED_JOBS:-3}" >"$log" 2>&1; then
    echo "$name: the planted copy does not build (log: $log)"
    failed=$((failed + 1))
  else
    dict=()
    [ -e "fuzz/$target.dict" ] && dict=(-dict="$PWD/fuzz/$target.dict")
    run_files=$(mktemp -d "${TMPDIR:-/tmp}/cond-fuzz-run.XXXXXX")
    chmod 0755 "$run_files"  # the runs under other ids look inside
    status=0
    TMPDIR=$run_files "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      "${dict[@]}" -artifact_prefix="$findings" "$out/$name-corpus" "$PWD/fuzz/corpus/$target" >>"$log" 2>&1 ||
      status=$?
    rm -rf "$run_files"
    run_files=""
    if [ "$status" -ne 0 ] && grep -q "check failed" "$log"; then
      runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 || true)
      echo "$name: reported by $target ${runs:+after $runs runs}${runs:-on a seed}: $(grep -m1 'check failed' "$log")"
      passed=$((passed + 1))
    else
      echo "$name: NOT reported by $target within ${seconds}s (status $status, log: $log)"
      failed=$((failed + 1))
    fi
  fi
  cp "$file" "$tree/$file"  # the plant goes again
done
echo "fuzz-planted: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
