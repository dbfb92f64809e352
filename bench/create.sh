#!/usr/bin/env bash
# velmux-cli mux and rebuild against cp; prints every run, the medians and the targets.
#   bench/create.sh [runs]      (9 runs by default)
# The files go to $VELMUX_BENCH_DIR, by default build-bench/data beside the sources: about 3 GiB on a
# real disk (on a RAM disk, tmpfs, the copies would only measure memory).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
source bench/data_folder.sh
bench_cli
bench_data_folder "$build/data"
trap 'rm -rf "$data/create"' EXIT

echo "$(machine_line), $(cp --version | head -n 1)"
python3 bench/create_bench.py "$cli" "$data/create" "${1:-9}"
