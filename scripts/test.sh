#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
#   scripts/test.sh             the normal build
#   scripts/test.sh --sanitize  a build with AddressSanitizer and UndefinedBehaviorSanitizer that
#                               stops at the first report
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
if [[ "${1:-}" == "--sanitize" ]]; then
  preset=sanitize
fi
scripts/setup.sh --test
cmake --preset "$preset" -DBUILD_TESTING=ON >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
