#!/usr/bin/env bash
# Runs the DPG fuzzer for a given number of seconds (default 600), from a seed corpus that the tests'
# fixture code writes. Crashes land in build-fuzz/crashes/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
scripts/setup.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMUX_FUZZ=ON -DVELMUX_BUILD_UI=OFF -DVELMUX_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target dpg_fuzz make_seeds
build-fuzz/fuzz/make_seeds build-fuzz/seeds
mkdir -p build-fuzz/corpus build-fuzz/crashes
build-fuzz/fuzz/dpg_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=20 \
  -artifact_prefix=build-fuzz/crashes/ build-fuzz/corpus build-fuzz/seeds
