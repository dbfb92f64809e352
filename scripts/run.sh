#!/usr/bin/env bash
# Sets up, builds and starts Velmux: the window program (build/main/velmux) and velmux-cli
# (build/cli/velmux-cli, with the program it hands its media commands to beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Tests and benchmarks need packages of their own, which the test command installs.
cmake --preset default -DBUILD_TESTING=OFF -DVELMUX_BUILD_BENCH=OFF >/dev/null
cmake --build --preset default --target velmux velmux-cli
exec build/main/velmux "$@"
