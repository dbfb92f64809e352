#!/usr/bin/env bash
# velmux-cli create against what the same pictures cost FFmpeg itself, pinned to the same cores (two by
# default): its decode and picture path alone (`ffmpeg -i SRC -an -vf PICTURE -f null -`, the floor) and
# the one-line ffmpeg command that makes both streams (`ffmpeg -i SRC -vf PICTURE <mpeg1video> <mp2> -f
# mpeg OUT`). Alternating runs: wall times, their medians and ratios, peak memory (/usr/bin/time %M);
# then the PSNR of create's pictures against the source's full decode through the same picture path,
# the same pictures compared (one time base for both chains), beside a one-picture shift, which must
# lower it, and beside another velmux-cli's (today's) when one is named.
#   bench/convert_floor.sh [runs] [seconds]     (3 runs of 30 s clips by default)
# The sources, made once and kept in the data folder for the next run (about 150 MB; making them takes
# a few minutes): a Mandelbrot zoom (ffmpeg's mandelbrot), the same under film grain (its noise filter),
# 1920x1080 at 29.97 fps with AAC sound, each as H.264 (x264 medium, 8 and 10 Mbit/s) and HEVC (x265
# medium, 5 and 6 Mbit/s); and bench/convert.sh's 1280x720 H.264 test pattern (x264 veryfast, CRF 20).
# VELMUX_CLI: the velmux-cli to measure (else a Release build in build-bench); VELMUX_BASELINE_CLI: the
# one whose PSNR is today's; VELMUX_BENCH_CPUS: the cores, as taskset -c takes them (0,1);
# VELMUX_BENCH_DIR: the data folder (build-bench/floor-data).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
runs=${1:-3}
seconds=${2:-30}
cpus=${VELMUX_BENCH_CPUS:-0,1}
source bench/data_folder.sh
bench_cli
bench_data_folder "$build/floor-data"
data=$(realpath "$data")
trap 'rm -f "$data"/{out.dpg,out.m1v,base.dpg,base.m1v,out.mpg,rss.txt}' EXIT
machine_line
echo "pinned to cores $cpus: $(taskset -c "$cpus" nproc) of them"

quiet=(-hide_banner -loglevel error -nostdin -y)
make_sources() {
  local name grain codec rate
  for name in mandel grain; do
    grain=null
    [[ $name == grain ]] && grain="noise=alls=16:allf=t+u"
    for codec in h264 hevc; do
      local out=$data/$name-$codec-$seconds.mp4
      [[ -e $out ]] && continue
      local video=(-c:v libx264 -preset medium -b:v 8M -maxrate 8M -bufsize 16M)
      [[ $name == grain ]] && video=(-c:v libx264 -preset medium -b:v 10M -maxrate 10M -bufsize 20M)
      if [[ $codec == hevc ]]; then
        rate=$([[ $name == grain ]] && echo 6M || echo 5M)
        video=(-c:v libx265 -preset medium -b:v "$rate" -x265-params log-level=error)
      fi
      ffmpeg "${quiet[@]}" -f lavfi -i "mandelbrot=size=1920x1080:rate=30000/1001" -f lavfi \
        -i "sine=frequency=440:sample_rate=48000" -t "$seconds" -vf "$grain" "${video[@]}" -pix_fmt yuv420p \
        -c:a aac -b:a 160k "$out.part.mp4"
      mv "$out.part.mp4" "$out"
    done
  done
  local pattern=$data/pattern-h264-$seconds.mp4
  if [[ ! -e $pattern ]]; then
    ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=1280x720:rate=30000/1001" -f lavfi \
      -i "sine=frequency=440:sample_rate=48000" -t "$seconds" -c:v libx264 -preset veryfast -crf 20 \
      -c:a aac -b:a 160k -pix_fmt yuv420p "$pattern.part.mp4"
    mv "$pattern.part.mp4" "$pattern"
  fi
}
make_sources

# The picture path of create: 24 fps by timestamps, lanczos with accurate rounding, padded to 256x192.
picture_of() { # height of the scaled picture
  echo "fps=24,scale=256:$1:flags=lanczos+accurate_rnd+full_chroma_int,setsar=1,pad=256:192:0:$(((192 - $1) / 2))"
}
encoder=(-c:v mpeg1video -b:v 256k -maxrate 512k -bufsize 327680 -g 12 -bf 0 -mbd rd)
TIMEFORMAT=%R
timed() { # command: its wall time in seconds
  { time "$@" >/dev/null 2>/dev/null; } 2>&1
}
rss() { # command: its peak resident memory in MiB
  /usr/bin/time -f %M -o "$data/rss.txt" "$@" >/dev/null 2>/dev/null
  echo $(($(tail -n 1 "$data/rss.txt") / 1024))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { echo "scale=3; $1 / $2" | bc; }
video_of() { # dpg m1v: the DPG file's video stream, by the offsets in its header
  local offset size
  offset=$(od -An -tu4 -j28 -N4 "$1" | tr -d ' ')
  size=$(od -An -tu4 -j32 -N4 "$1" | tr -d ' ')
  tail -c +$((offset + 1)) "$1" | head -c "$size" >"$2"
}
psnr() { # m1v source picture [shift]: the average PSNR, both chains at 1/24 s and numbered from 0
  ffmpeg -hide_banner -nostdin -i "$1" -i "$2" -lavfi \
    "[1:v]$3,settb=1/24,setpts=N[ref];[0:v]trim=start_frame=${4:-0},setsar=1,settb=1/24,setpts=N[out];[out][ref]psnr=shortest=1" \
    -f null - 2>&1 | sed -n 's/.*PSNR.*average:\([0-9.]*\).*/\1/p'
}

pin=(taskset -c "$cpus")
for name in mandel-h264 mandel-hevc grain-h264 grain-hevc pattern-h264; do
  source_file=$data/$name-$seconds.mp4
  picture=$(picture_of 144)
  floors=() creates=() onelines=()
  for ((i = 1; i <= runs; i++)); do
    floors+=("$(timed "${pin[@]}" ffmpeg "${quiet[@]}" -i "$source_file" -an -vf "$picture" -f null -)")
    creates+=("$(timed "${pin[@]}" "$cli" create "$source_file" -o "$data/out.dpg" --force)")
    onelines+=("$(timed "${pin[@]}" ffmpeg "${quiet[@]}" -i "$source_file" -vf "$picture" "${encoder[@]}" -c:a mp2 \
      -ar 32000 -ac 2 -b:a 128k -f mpeg "$data/out.mpg")")
  done
  floor=$(median "${floors[@]}")
  create=$(median "${creates[@]}")
  oneline=$(median "${onelines[@]}")
  create_rss=$(rss "${pin[@]}" "$cli" create "$source_file" -o "$data/out.dpg" --force)
  oneline_rss=$(rss "${pin[@]}" ffmpeg "${quiet[@]}" -i "$source_file" -vf "$picture" "${encoder[@]}" -c:a mp2 \
    -ar 32000 -ac 2 -b:a 128k -f mpeg "$data/out.mpg")
  echo "$name: create ${create} s, the floor ${floor} s (create/floor $(ratio "$create" "$floor"), goal <= 0.80)," \
    "the one-line command ${oneline} s (create/one-line $(ratio "$create" "$oneline"), goal <= 0.95);" \
    "peak RSS create ${create_rss} MiB, one-line ${oneline_rss} MiB (goal: no more)"
  echo "  runs: create ${creates[*]}; floor ${floors[*]}; one-line ${onelines[*]}"
  video_of "$data/out.dpg" "$data/out.m1v"
  ours=$(psnr "$data/out.m1v" "$source_file" "$picture")
  shifted=$(psnr "$data/out.m1v" "$source_file" "$picture" 1)
  line="  PSNR against the full decode: create ${ours} dB (one picture shifted ${shifted} dB)"
  if (($(echo "$shifted >= $ours - 1" | bc))); then
    echo "$line: FAILED, a one-picture shift does not lower it, so the pictures compared are not the same"
    exit 1
  fi
  if [[ -n ${VELMUX_BASELINE_CLI:-} ]]; then
    "$VELMUX_BASELINE_CLI" create "$source_file" -o "$data/base.dpg" --force >/dev/null 2>&1
    video_of "$data/base.dpg" "$data/base.m1v"
    base=$(psnr "$data/base.m1v" "$source_file" "$picture")
    line+=", today's ${base} dB (create - today's $(echo "$ours - $base" | bc) dB, goal >= -0.1)"
  fi
  echo "$line"
done
