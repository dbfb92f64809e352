#!/usr/bin/env bash
# What rebuild --in-place and check read of their input, and what the last look of an in-place
# rebuild costs on FUSE.
#   bench/in_place.sh [runs]      (5 runs by default; about 1 GB on a real disk)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
source bench/data_folder.sh
bench_cli
cmake --build "$build" --target velmux_witness_bench -j 2 >/dev/null
bench_data_folder "$build/data"
trap 'fusermount -u "$data/in_place/mounted" 2>/dev/null || true; rm -rf "$data/in_place"' EXIT

echo "$(machine_line)"
/usr/bin/python3 bench/in_place_bench.py "$cli" "$(realpath "$build/bench/velmux_witness_bench")" "$data/in_place" "${1:-5}"
