#!/usr/bin/env bash
# `velmux-cli create` against the pipeline that converters run with ffmpeg: ffmpeg to .m1v, ffmpeg to
# .mp2, `ffprobe -show_frames` over the .m1v for the GOP list, `ffprobe -count_frames` for the frame
# count and one more ffmpeg for the thumbnail's picture, with the same encoder settings. On a 60 s
# 1280x720 H.264 + AAC clip that ffmpeg makes: wall times of alternating runs and their median ratio,
# peak memory of create, and beside them FFmpeg's decode and picture path alone (no encoder, no output),
# the least the same pictures cost; PSNR and SSIM of both videos against the source scaled and padded
# the same way (the same pictures compared: a one-picture shift must lower the figure, or the script
# fails); then eight such clips with --jobs 1 and --jobs 2, and how busy --jobs 1 kept the cores.
#   bench/convert.sh [runs] [seconds]     (3 runs and 60 s by default)
# VELMUX_CLI names a velmux-cli to use instead of building one (Release) in build-bench.
# The files go to $VELMUX_BENCH_DIR, by default build-bench/create-data, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
runs=${1:-3}
seconds=${2:-60}
source bench/data_folder.sh
bench_cli

bench_data_folder "$build/create-data"
data=$(realpath "$data")
trap 'rm -rf "$data"/{clip.mp4,ref.m1v,ref.mp2,ref.png,ours.dpg,ours.m1v,jobs,frames.txt,rss.txt}' EXIT
machine_line

quiet=(-hide_banner -loglevel error -nostdin -y)
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=1280x720:rate=30000/1001" -f lavfi \
  -i "sine=frequency=440:sample_rate=48000" -t "$seconds" -c:v libx264 -preset veryfast -crf 20 \
  -c:a aac -b:a 160k -pix_fmt yuv420p "$data/clip.mp4"

# The same picture path for both: 24 fps by timestamps, scaled to 256x144 with lanczos, padded to 256x192.
picture="fps=24,scale=256:144:flags=lanczos+accurate_rnd+full_chroma_int,setsar=1,pad=256:192:0:24"
encoder=(-c:v mpeg1video -b:v 256k -g 12 -bf 0 -mbd rd)

reference() {
  ffmpeg "${quiet[@]}" -i "$data/clip.mp4" -an -vf "$picture" "${encoder[@]}" -f mpeg1video "$data/ref.m1v"
  ffmpeg "${quiet[@]}" -i "$data/clip.mp4" -vn -ar 32000 -ac 2 -c:a mp2 -b:a 128k -f mp2 "$data/ref.mp2"
  ffprobe -v error -show_frames -select_streams v -show_entries frame=pict_type,pkt_pos -of csv \
    "$data/ref.m1v" >"$data/frames.txt"
  ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 \
    "$data/ref.m1v" >/dev/null
  ffmpeg "${quiet[@]}" -ss $((seconds / 10)) -i "$data/clip.mp4" -frames:v 1 -vf "$picture" "$data/ref.png"
}
# FFmpeg's decode and picture path alone, without encoder, audio or output: the least that the same
# pictures cost with these libraries, whoever runs them.
floor() {
  ffmpeg "${quiet[@]}" -i "$data/clip.mp4" -an -vf "$picture" -f null -
}
ours() {
  /usr/bin/time -f %M -o "$data/rss.txt" "$cli" create "$data/clip.mp4" -o "$data/ours.dpg" --force >/dev/null
}
# The machine is shared: processor time (user + system, children included) beside the wall time.
TIMEFORMAT='%R %U %S'
timed() { # command: "wall cpu" in seconds
  local t
  t=$({ time "$@" >/dev/null 2>/dev/null; } 2>&1)
  read -r real user sys <<<"$t"
  echo "$real $(echo "$user + $sys" | bc)"
}

ratios=()
cpu_ratios=()
floor_ratios=()
peak=0
for ((i = 1; i <= runs; i++)); do
  read -r r r_cpu <<<"$(timed reference)"
  read -r o o_cpu <<<"$(timed ours)"
  read -r f f_cpu <<<"$(timed floor)"
  kib=$(cat "$data/rss.txt")
  ((kib > peak)) && peak=$kib
  ratios+=("$(echo "scale=3; $o / $r" | bc)")
  cpu_ratios+=("$(echo "scale=3; $o_cpu / $r_cpu" | bc)")
  floor_ratios+=("$(echo "scale=3; $f / $r" | bc)")
  echo "run $i: reference pipeline ${r} s (cpu ${r_cpu} s), create ${o} s (cpu ${o_cpu} s)," \
    "wall ratio ${ratios[-1]}, cpu ratio ${cpu_ratios[-1]}, create peak RSS $((kib / 1024)) MiB;" \
    "ffmpeg's decode and picture path alone ${f} s (cpu ${f_cpu} s), ratio ${floor_ratios[-1]}"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "create / reference: median $(median "${ratios[@]}") x the wall time (target <= 0.5)," \
  "$(median "${cpu_ratios[@]}") x the processor time; peak RSS $((peak / 1024)) MiB (target <= 200)"
echo "ffmpeg's decode and picture path alone / reference: median $(median "${floor_ratios[@]}") x the wall time"

# The DPG file's video stream, by the offsets in its header.
offset=$(od -An -tu4 -j28 -N4 "$data/ours.dpg" | tr -d ' ')
size=$(od -An -tu4 -j32 -N4 "$data/ours.dpg" | tr -d ' ')
tail -c +$((offset + 1)) "$data/ours.dpg" | head -c "$size" >"$data/ours.m1v"
# Both chains in one time base, each picture numbered from 0 (settb=1/24,setpts=N): the MPEG-1 stream
# and the source's decoding give their pictures different time bases, and the filters would otherwise
# pair pictures one apart. `shift` drops that many of the stream's first pictures: a quality figure that
# can catch a fault must fall when the pictures compared are not the same.
quality() { # m1v [shift]: PSNR and SSIM against the source through the same picture path
  local shift=${2:-0}
  ffmpeg -hide_banner -nostdin -i "$1" -i "$data/clip.mp4" -lavfi \
    "[1:v]$picture,settb=1/24,setpts=N[ref];[0:v]trim=start_frame=$shift,setsar=1,settb=1/24,setpts=N,split[a][b];[ref]split[r1][r2];[a][r1]psnr=shortest=1;[b][r2]ssim=shortest=1" \
    -f null - 2>&1 | grep -E 'PSNR|SSIM' | sed 's/.*\] //'
}
psnr_of() { # quality's output: the average PSNR
  sed -n 's/.*PSNR.*average:\([0-9.]*\).*/\1/p' <<<"$1"
}
reference_quality=$(quality "$data/ref.m1v")
create_quality=$(quality "$data/ours.m1v")
shifted_quality=$(quality "$data/ours.m1v" 1)
echo "reference: $(tr '\n' ' ' <<<"$reference_quality")"
echo "create:    $(tr '\n' ' ' <<<"$create_quality")"
echo "create one picture shifted: $(tr '\n' ' ' <<<"$shifted_quality")"
if (($(echo "$(psnr_of "$shifted_quality") < $(psnr_of "$create_quality") - 3" | bc))); then
  echo "quality check: a one-picture shift lowers create's PSNR by more than 3 dB, as it must"
else
  echo "quality check FAILED: a one-picture shift does not lower the PSNR: the figures compare the wrong pictures"
  exit 1
fi

mkdir -p "$data/jobs"
for i in 1 2 3 4 5 6 7 8; do ln -f "$data/clip.mp4" "$data/jobs/clip$i.mp4"; done
read -r one one_cpu <<<"$(timed "$cli" create "$data"/jobs/clip?.mp4 -o "$data/jobs" --force --jobs 1)"
read -r two two_cpu <<<"$(timed "$cli" create "$data"/jobs/clip?.mp4 -o "$data/jobs" --force --jobs 2)"
echo "eight clips: --jobs 1 ${one} s, --jobs 2 ${two} s, ratio $(echo "scale=3; $two / $one" | bc) (target <= 0.6)"
# --jobs 2 gains at most what --jobs 1 leaves idle: for the same work, the ratio is at least the
# cores --jobs 1 kept busy over all of them.
echo "cores kept busy of $(nproc): --jobs 1 $(echo "scale=2; $one_cpu / $one" | bc)," \
  "--jobs 2 $(echo "scale=2; $two_cpu / $two" | bc)"
