#!/usr/bin/env bash
# velmux-cli scan -r over a folder of 10,000 DPG files (100 folders of 100, versions 0, 1, 2 and 4 in
# turn, made by velmux-cli mux from tests/data/clip): one run to warm the page cache, then `runs`
# runs; prints each run's wall time and peak resident memory, and their medians.
#   bench/scan.sh [runs]      (9 runs by default)
# $VELMUX_CLI runs another build of velmux-cli instead of the one this script builds.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
runs=${1:-9}
source bench/data_folder.sh
bench_cli
bench_data_folder "$build/data"
collection=$data/collection
trap 'rm -rf "$collection" "$data/scan-time"' EXIT
make_collection "$cli" "$collection" 100 100

echo "$(machine_line)"
"$cli" scan -r "$collection" >/dev/null || true
times=()
peaks=()
for run in $(seq "$runs"); do
  /usr/bin/time -o "$data/scan-time" -f '%e %M' "$cli" scan -r "$collection" >/dev/null 2>&1 || true
  figures=$(tail -n 1 "$data/scan-time")
  times+=("${figures% *}")
  peaks+=("${figures#* }")
  echo "run $run: ${figures% *} s, peak ${figures#* } KiB"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
echo "median: $(median "${times[@]}") s (goal: at most 1 s), peak $(median "${peaks[@]}") KiB"
