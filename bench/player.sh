#!/usr/bin/env bash
# The player: CPU while the window plays a 256x192 file, milliseconds from Play to the first picture,
# an exact seek to the middle of a 30-minute file, and the sound's distance from its pictures over 10
# minutes at the header rates 5, 12.5, 15, 24 and 29.97. Prints every run and the medians.
#   bench/player.sh [runs]      (5 runs by default)
# The files (made once with ffmpeg and velmux-cli mux, about 60 MB) go to $VELMUX_BENCH_DIR as for
# bench/run.sh. The window runs on the offscreen platform without a sound device.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/data_folder.sh
bench_window_build velmux_player_bench velmux-cli
bench=$build/bench/velmux_player_bench
cli=$build/cli/velmux-cli
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

bench_data_folder "$build/data"
quiet=(-hide_banner -loglevel error -nostdin -y)

long=$data/player_30min.dpg
if [[ ! -f $long ]]; then
  ffmpeg "${quiet[@]}" -f lavfi -i testsrc=size=256x192:rate=24 -t 1800 -c:v mpeg1video -q:v 6 -g 12 -bf 2 \
    -f mpeg1video "$data/player.m1v"
  ffmpeg "${quiet[@]}" -f lavfi -i sine=frequency=440:sample_rate=32000 -t 1800 -ac 2 -c:a mp2 -b:a 128k \
    -f mp2 "$data/player.mp2"
  "$cli" mux --dpg-version 2 "$data/player.m1v" "$data/player.mp2" -o "$long" --force >/dev/null
  rm -f "$data/player.m1v" "$data/player.mp2"
fi

echo "$(machine_line), platform $QT_QPA_PLATFORM"
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
runs=${1:-5}
for mode in start seek play; do
  values=()
  for ((run = 0; run < runs; run++)); do
    if [[ $mode == play ]]; then value=$("$bench" play "$long" 20); else value=$("$bench" "$mode" "$long"); fi
    echo "run $run $mode $value"
    values+=("$value")
  done
  unit=ms
  [[ $mode == play ]] && unit="% of one core"
  echo "median $mode: $(printf '%s\n' "${values[@]}" | median) $unit"
done

# Ten minutes of a picture and beeps made at each rate, the header giving the rate.
for rate in 5 12.5 15 24 30000/1001; do
  name=$data/player_sync_${rate//\//_}
  if [[ ! -f $name.dpg ]]; then
    ffmpeg "${quiet[@]}" -f lavfi -i "color=black:size=64x48:rate=25" -t 600 -c:v mpeg1video -q:v 2 -g 15 \
      -f mpeg1video "$name.m1v"
    ffmpeg "${quiet[@]}" -f lavfi \
      -i "aevalsrc='if(eq(mod(floor(t*$rate),10),3)*lt(t-floor(t*$rate)/($rate),0.02),0.8*sin(2*PI*1000*t),0)':s=32000" \
      -t 600 -ac 1 -c:a mp2 -b:a 96k -f mp2 "$name.mp2"
    "$cli" mux --dpg-version 2 --fps "$rate" "$name.m1v" "$name.mp2" -o "$name.dpg" --force >/dev/null
    rm -f "$name.m1v" "$name.mp2"
  fi
  echo "sync at $rate fps: $("$bench" sync "$name.dpg" 600)"
done
