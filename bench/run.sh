#!/usr/bin/env bash
# Extraction of a 1 GiB video stream against cp of the same bytes; prints every run and the medians.
#   bench/run.sh [runs]      (9 runs by default)
# The test files go to $VELMUX_BENCH_DIR, by default build-bench/data beside the sources. They need
# about 3 GiB and a real disk: on a RAM disk (tmpfs) both copies would only measure memory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
scripts/setup.sh --test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMUX_BUILD_UI=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target velmux_extract_bench -j 2 >/dev/null

source bench/data_folder.sh
bench_data_folder "$build/data"
trap 'rm -f "$data/bench.dpg" "$data/stream.m1v" "$data/out.m1v"' EXIT

echo "$(machine_line), $(cp --version | head -n 1)"
"$build/bench/velmux_extract_bench" "$data" "${1:-9}"
