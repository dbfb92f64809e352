#!/usr/bin/env bash
# The window's Video Stream > Extract against the core's extraction (what velmux-cli extract runs) of
# the same 1 GiB stream, alternating, each run a process of its own with the source dropped from the
# page cache first; prints every run and the medians.
#   bench/window.sh [runs]      (9 runs by default)
# The window runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise (xvfb-run with
# QT_QPA_PLATFORM=xcb for the X11 path). The files go to $VELMUX_BENCH_DIR as for bench/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/data_folder.sh
bench_window_build velmux_window_bench
bench=$build/bench/velmux_window_bench
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

bench_data_folder "$build/data"
trap 'rm -f "$data/window.dpg" "$data/window_out.m1v"' EXIT
[[ -f $data/window.dpg ]] || "$bench" make "$data/window.dpg"

echo "$(machine_line), platform $QT_QPA_PLATFORM"
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
window_times=() core_times=()
for ((run = 0; run < ${1:-9}; run++)); do
  for mode in $( ((run % 2)) && echo "core window" || echo "window core"); do
    rm -f "$data/window_out.m1v"
    sync
    "$bench" drop "$data/window.dpg"
    seconds=$("$bench" "$mode" "$data/window.dpg" "$data/window_out.m1v")
    echo "run $run $mode $seconds s"
    if [[ $mode == window ]]; then window_times+=("$seconds"); else core_times+=("$seconds"); fi
  done
done
w=$(printf '%s\n' "${window_times[@]}" | median)
c=$(printf '%s\n' "${core_times[@]}" | median)
echo "median: window $w s, core $c s, window / core $(awk -v w="$w" -v c="$c" 'BEGIN {printf "%.2f", w / c}')"
