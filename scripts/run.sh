#!/usr/bin/env bash
# Sets up, builds and starts Velmux.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Tests and benchmarks need packages of their own, which the test command installs.
cmake --preset default -DBUILD_TESTING=OFF -DVELMUX_BUILD_BENCH=OFF >/dev/null
cmake --build --preset default --target velmux
exec build/main/velmux "$@"
