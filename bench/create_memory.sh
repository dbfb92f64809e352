#!/usr/bin/env bash
# The memory `velmux-cli create` holds on an 8K source: its pictures are scaled down as they are
# decoded, so it holds a few of them whatever the length. An 8 s clip (16 pictures at 2 fps, which fill
# every stage between the decoder and the encoder with room to spare) and the same clip twice over, so
# that a stage that keeps its pictures shows 16 more of them. Peak RSS of each run (/usr/bin/time %M).
#   bench/create_memory.sh [runs]     (3 runs by default)
# Targets: the longer clip under 1 GiB, and at most 100 MiB above the shorter (two 8K pictures).
# VELMUX_CLI names a velmux-cli to use instead of building one (Release) in build-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
runs=${1:-3}
source bench/data_folder.sh
bench_cli

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"

quiet=(-hide_banner -loglevel error -nostdin -y)
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=7680x4320:rate=2:duration=8" -c:v mpeg4 -q:v 31 "$data/8k.mkv"
ffmpeg "${quiet[@]}" -stream_loop 1 -i "$data/8k.mkv" -c copy "$data/8k_twice.mkv"

peak() { # clip: the peak RSS of one create, in MiB
  /usr/bin/time -f %M -o "$data/rss.txt" "$cli" create --fps 5 --force -o "$data/out.dpg" "$1" >/dev/null
  echo $(($(cat "$data/rss.txt") / 1024))
}
worst_long=0
worst_growth=0
for ((i = 1; i <= runs; i++)); do
  short=$(peak "$data/8k.mkv")
  long=$(peak "$data/8k_twice.mkv")
  echo "run $i: 8 s ${short} MiB, 16 s ${long} MiB, growth $((long - short)) MiB"
  ((long > worst_long)) && worst_long=$long
  ((long - short > worst_growth)) && worst_growth=$((long - short))
done
echo "largest: 16 s ${worst_long} MiB (target < 1024), growth ${worst_growth} MiB (target < 100)"
