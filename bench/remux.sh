#!/usr/bin/env bash
# Remux of a DPG file with a 1 GiB video stream against `ffmpeg -c copy` of the same two streams (with
# -fflags +genpts: without it Debian's ffmpeg 5.1 stops at "Can't write packet with unknown timestamp"), and
# the check of that file against `ffprobe -count_packets` on its video stream; prints every run and
# the medians.
#   bench/remux.sh [runs] [check]      (5 runs by default; "check" times only the check and ffprobe)
# The files go to $VELMUX_BENCH_DIR, by default build-bench/media-data beside the sources: about 2 GiB
# of streams and DPG file plus one output of about 1 GiB at a time, all removed at the end. A real
# disk, not a RAM disk.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
runs=${1:-5}
only=${2:-}
scripts/setup.sh --test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMUX_BUILD_UI=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target velmux_media_bench -j 2 >/dev/null
tool=$build/bench/velmux_media_bench

source bench/data_folder.sh
bench_data_folder "$build/media-data"
trap 'rm -f "$data"/{base.m1v,base.mp2,video.m1v,audio.mp2,gop.list,bench.dpg,ours.mkv,ffmpeg.mkv}' EXIT

# A 20-second clip at a high bit rate (noise keeps the pictures large), repeated to 1 GiB: each copy
# begins with its sequence header, so the repeated stream is a valid stream.
quiet=(-hide_banner -loglevel error -nostdin -y -bitexact)
fps=25
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=256x192:rate=$fps,noise=alls=30:allf=t" -t 20 \
  -c:v mpeg1video -q:v 2 -f mpeg1video "$data/base.m1v"
ffmpeg "${quiet[@]}" -f lavfi -i "sine=frequency=440:sample_rate=32000:duration=20" -ac 2 -c:a mp2 -b:a 128k \
  -f mp2 "$data/base.mp2"
base_size=$(stat -c %s "$data/base.m1v")
copies=$((((1 << 30) + base_size - 1) / base_size))
: >"$data/video.m1v"
: >"$data/audio.mp2"
for ((i = 0; i < copies; i++)); do
  cat "$data/base.m1v" >>"$data/video.m1v"
  cat "$data/base.mp2" >>"$data/audio.mp2"
done
rm -f "$data/base.m1v" "$data/base.mp2"

le() { # value width: a little-endian integer as raw bytes
  local value=$1 width=$2 i
  for ((i = 0; i < width; i++)); do
    printf "\\x$(printf %02x $(((value >> (8 * i)) & 255)))"
  done
}
audio_size=$(stat -c %s "$data/audio.mp2")
video_size=$(stat -c %s "$data/video.m1v")
frames=$((copies * 20 * fps))
# The GOP list, so that the check holds every I picture against an entry: the list of one copy, from a
# walk over its start codes (the clip has no B pictures, so an I picture's number in display order is
# its place in the stream), repeated for every copy.
python3 - "$data/video.m1v" "$base_size" "$copies" "$data/gop.list" <<'PYTHON'
import struct, sys
path, base_size, copies, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
with open(path, "rb") as f:
    clip = f.read(base_size)
entries, pictures, lead, at = [], 0, -1, clip.find(b"\0\0\1")
while 0 <= at < len(clip) - 5:
    code = clip[at + 3]
    if code in (0xB3, 0xB8):
        lead = at if lead < 0 else lead
    elif code == 0:
        if (clip[at + 5] >> 3) & 7 == 1:
            entries.append((pictures, lead if lead >= 0 else at))
        pictures += 1
        lead = -1
    elif code not in (0xB2, 0xB5):
        lead = -1
    at = clip.find(b"\0\0\1", at + 3)
with open(out, "wb") as f:
    for copy in range(copies):
        for frame, offset in entries:
            f.write(struct.pack("<ii", frame + copy * pictures, offset + copy * base_size))
PYTHON
gop_size=$(stat -c %s "$data/gop.list")
{
  printf 'DPG2'
  le "$frames" 4
  le $((fps * 256)) 2
  le 0 2
  le 32000 4
  le 0 4
  le 48 4
  le "$audio_size" 4
  le $((48 + audio_size)) 4
  le "$video_size" 4
  le $((48 + audio_size + video_size)) 4
  le "$gop_size" 4
  le 0 4
  cat "$data/audio.mp2" "$data/video.m1v" "$data/gop.list"
} >"$data/bench.dpg"
rm -f "$data/gop.list"

echo "$(machine_line), $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3)"
echo "video stream $video_size bytes ($copies copies of a 20 s clip, $frames pictures), audio $audio_size bytes;" \
  "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# Warm the page cache, so that every command reads from memory and no one pays for the first read.
cat "$data/bench.dpg" "$data/video.m1v" "$data/audio.mp2" >/dev/null
# The list must pass, or the check would be timed on a path that stops early.
echo "GOP list findings: $("$tool" check "$data/bench.dpg" | cut -f2 | grep '^gop-list' | tr '\n' ' ')"

# Wall seconds, user + system seconds, peak RSS in KiB of one command (GNU time's figures; its own
# couple of MiB before exec are the only other memory counted).
measure() { # label output-to-remove command...
  local label=$1 output=$2
  shift 2
  sync
  /usr/bin/time -o "$figures" -f '%e %U %S %M' "$@" >/dev/null 2>&1
  if [[ -n $output ]]; then rm -f "$output"; fi
  read -r wall user system rss < <(tail -n 1 "$figures")
  echo "$label $wall $(awk -v u="$user" -v s="$system" 'BEGIN {printf "%.2f", u + s}') $rss"
}

results=$(mktemp)
figures=$(mktemp)
trap 'rm -f "$results" "$figures" "$data"/{video.m1v,audio.mp2,bench.dpg,ours.mkv,ffmpeg.mkv}' EXIT
for ((run = 1; run <= runs; run++)); do
  # The order turns every run, so neither side always runs on a machine the other just warmed.
  if [[ $only == check ]]; then
    :
  elif ((run % 2)); then
    measure remux "$data/ours.mkv" "$tool" remux "$data/bench.dpg" "$data/ours.mkv" | tee -a "$results"
    measure ffmpeg "$data/ffmpeg.mkv" ffmpeg -nostdin -y -fflags +genpts -i "$data/video.m1v" -i "$data/audio.mp2" -c copy \
      "$data/ffmpeg.mkv" | tee -a "$results"
  else
    measure ffmpeg "$data/ffmpeg.mkv" ffmpeg -nostdin -y -fflags +genpts -i "$data/video.m1v" -i "$data/audio.mp2" -c copy \
      "$data/ffmpeg.mkv" | tee -a "$results"
    measure remux "$data/ours.mkv" "$tool" remux "$data/bench.dpg" "$data/ours.mkv" | tee -a "$results"
  fi
  measure check "" "$tool" check "$data/bench.dpg" | tee -a "$results"
  measure ffprobe "" ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
    "$data/video.m1v" | tee -a "$results"
done

median() { # label column
  awk -v l="$1" -v c="$2" '$1 == l {print $c}' "$results" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %10s %10s %12s\n' command "time (s)" "cpu (s)" "peak RSS (MiB)"
divide() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN {printf f, a / b}'; }
labels=(remux ffmpeg check ffprobe)
if [[ $only == check ]]; then labels=(check ffprobe); fi
for label in "${labels[@]}"; do
  printf '%-8s %10s %10s %12s\n' "$label" "$(median $label 2)" "$(median $label 3)" \
    "$(divide "$(median $label 4)" 1024 %.1f)"
done
[[ $only == check ]] || echo "remux / ffmpeg -c copy: $(divide "$(median remux 2)" "$(median ffmpeg 2)" %.3f) x wall," \
  "$(divide "$(median remux 3)" "$(median ffmpeg 3)" %.3f) x CPU (target <= 1.2);" \
  "peak RSS $(divide "$(median remux 4)" 1024 %.1f) MiB (target <= 64)"
echo "check / ffprobe -count_packets: $(divide "$(median check 2)" "$(median ffprobe 2)" %.3f) x wall," \
  "$(divide "$(median check 3)" "$(median ffprobe 3)" %.3f) x CPU (target < 1)"
