#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer:
# the "sanitize" workflow preset configures build-sanitize with
# COND_SANITIZE=ON (every library, the binary and the tests instrumented),
# builds it and runs ctest. The end-to-end tests exec the built binary, so
# they run the sanitized binary. The sanitizers' options are compiled into
# every executable (cmake/sanitizer_defaults.cpp): a finding aborts the
# process, which fails the test whatever environment the test gave it.
#
# Run from anywhere:   scripts/sanitize.sh
# COND_STATIC is ignored under the sanitizers: their runtimes need the
# dynamic loader.
#
# Installs nothing; scripts/setup-deps.sh tests installs what it needs
# (libasan and libubsan come with g++).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh --check tests >/dev/null
cmake --workflow --preset sanitize
