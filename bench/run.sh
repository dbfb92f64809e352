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

data=${VELMUX_BENCH_DIR:-$build/data}
mkdir -p "$data"
fstype=$(df --output=fstype "$data" | tail -n 1 | tr -d ' ')
if [[ $fstype == tmpfs || $fstype == ramfs ]]; then
  echo "$data is on $fstype; set VELMUX_BENCH_DIR to a folder on a disk" >&2
  exit 1
fi
trap 'rm -f "$data/bench.dpg" "$data/stream.m1v" "$data/out.m1v"' EXIT

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
  "$(free -g | awk '/^Mem:/ {print $2}') GiB RAM, kernel $(uname -r), $fstype at $data, $(cp --version | head -n 1)"
"$build/bench/velmux_extract_bench" "$data" "${1:-9}"
