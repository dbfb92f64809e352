#!/usr/bin/env bash
# The library window over one folder of 10,000 DPG files (versions 0, 1, 2 and 4 in turn, made by
# velmux-cli mux from tests/data/clip): the window opened offscreen, the folder opened, and while the
# scan and then the full check of every file run, a 10 ms timer notes the longest gap between two turns
# of the event loop (how long a click would wait); one run to warm the page cache, then `runs` runs,
# each a process of its own; prints each run and the medians of the scan's time, the time until every
# row has its full health, the longest gap and the peak resident memory. Then the same over 100
# subfolders of 100 files each. Then, as many runs again, the window on an empty watched folder into
# which the 10,000 files are copied (and then removed) by another thread: the longest gap from the
# first copy until every row is in with its full health (or gone).
#   bench/library.sh [runs]      (5 runs by default)
# Goals: every row's full health within 2 s warm, a click answered within 100 ms throughout, under
# 200 MB. VELMUX_BENCH_BUILD=build uses an
# existing build folder instead of building build-bench; `taskset -c 0,1 bench/library.sh` runs it on
# two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/data_folder.sh
bench_window_build velmux_library_bench velmux-cli
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

bench_data_folder "$build/data"
folder=$data/library
tree=$data/library_tree
watched=$data/library_watched
trap 'rm -rf "$folder" "$tree" "$watched"' EXIT
make_collection "$build/cli/velmux-cli" "$folder" 0 10000
make_collection "$build/cli/velmux-cli" "$tree" 100 100

echo "$(machine_line), platform $QT_QPA_PLATFORM"
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
for listed in "$folder" "$tree"; do
  echo "${listed#"$data"/}:"
  "$build/bench/velmux_library_bench" "$listed" 2>/dev/null >/dev/null
  scans=() healths=() gaps=() peaks=()
  for run in $(seq "${1:-5}"); do
    line=$("$build/bench/velmux_library_bench" "$listed" 2>/dev/null)
    echo "run $run: $line"
    read -r scan health gap peak < <(sed -n 's/^scan \([0-9.]*\) s, full health \([0-9.]*\) s, .*longest gap \([0-9]*\) ms, .*peak \([0-9]*\) KiB$/\1 \2 \3 \4/p' <<<"$line")
    scans+=("$scan") healths+=("$health") gaps+=("$gap") peaks+=("$peak")
  done
  echo "median: scan $(median "${scans[@]}") s, full health $(median "${healths[@]}") s (goal: within 2 s)," \
    "longest gap $(median "${gaps[@]}") ms (goal: at most 100 ms), peak $(median "${peaks[@]}") KiB (goal: under 200 MB)"
done

appear_gaps=() remove_gaps=() appear_times=() remove_times=()
for run in $(seq "${1:-5}"); do
  lines=$("$build/bench/velmux_library_bench" --appear "$folder" "$watched" 2>/dev/null)
  echo "run $run: $(tr '\n' ' ' <<<"$lines")"
  read -r t g < <(sed -n 's/^appear: rows [0-9]* in \([0-9.]*\) s, longest gap \([0-9]*\) ms.*/\1 \2/p' <<<"$lines")
  appear_times+=("$t") appear_gaps+=("$g")
  read -r t g < <(sed -n 's/^remove: rows [0-9]* in \([0-9.]*\) s, longest gap \([0-9]*\) ms.*/\1 \2/p' <<<"$lines")
  remove_times+=("$t") remove_gaps+=("$g")
done
echo "median: 10,000 files appearing: rows in $(median "${appear_times[@]}") s, longest gap" \
  "$(median "${appear_gaps[@]}") ms; removed: rows gone in $(median "${remove_times[@]}") s, longest gap" \
  "$(median "${remove_gaps[@]}") ms (goal: at most 100 ms)"
