#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer:
# the "sanitize" workflow preset configures build-sanitize with
# COND_SANITIZE=ON (every library, the binary and the tests instrumented),
# builds it and runs ctest. The end-to-end tests exec the built binary, so
# they run the sanitized binary; its built-in options
# (cmake/sanitizer_defaults.cpp) make a finding abort it, which fails the
# test whatever environment the test gave the child.
#
# Run from the repository root:   scripts/sanitize.sh
# COND_STATIC is ignored under the sanitizers: their runtimes need the
# dynamic loader.
#
# Installs nothing. Needs these Debian packages: cmake, g++ (libasan and
# libubsan come with it), libgtest-dev.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "sanitize.sh: missing Debian packages: ${missing[*]}" >&2
  echo "sanitize.sh: install them with: apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 2
fi

# The same settings for the test programs themselves.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cmake --workflow --preset sanitize
