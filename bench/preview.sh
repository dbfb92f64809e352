#!/usr/bin/env bash
# The preview's cache rebuild (512 MiB video stream, cold source, existing cache files) against cp of
# the same bytes, and the splice pipe at 1 MiB and 512 KiB; prints every round and the medians.
#   bench/preview.sh [rounds]      (9 rounds by default; about 2 to 4 minutes)
# The files go to $VELMUX_BENCH_DIR, by default build-bench-preview/data beside the sources. They
# need about 2 GiB on a real disk: on a RAM disk (tmpfs) every copy would only measure memory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench-preview
scripts/setup.sh --test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target velmux_preview_bench -j 2 >/dev/null

source bench/data_folder.sh
bench_data_folder "$build/data"
trap 'rm -rf "$data/bench.dpg" "$data/stream.m1v" "$data/cp.m1v" "$data/program"' EXIT

echo "$(machine_line), $(cp --version | head -n 1)"
QT_QPA_PLATFORM=offscreen "$build/bench/velmux_preview_bench" "$data" "${1:-9}"
