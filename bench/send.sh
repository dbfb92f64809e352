#!/usr/bin/env bash
# velmux-cli send of 10 DPG files onto a FAT image mounted through FUSE against cp of the same files,
# and of 10 videos converted on the way against create plus cp; prints every round and the medians.
#   bench/send.sh [runs]      (5 runs by default; as root, for fusefat's mount)
# The files go to $VELMUX_BENCH_DIR, by default build-bench/send-data beside the sources: about 400 MiB
# of sources and a 512 MiB image at a time, removed at the end. A real disk, not a RAM disk.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
source bench/data_folder.sh
bench_cli
bench_data_folder "$build/send-data"
trap 'rm -rf "$data/send"' EXIT

echo "$(machine_line), fusefat $(dpkg-query -W -f='${Version}' fusefat)"
python3 bench/send_bench.py "$cli" "$data/send" "${1:-5}"
