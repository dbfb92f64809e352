#!/usr/bin/env bash
# Writes the media fuzzers' seed corpus: small DPG files around streams Debian's ffmpeg encodes, so
# that the fuzzers start from real MPEG-1 start codes and MP2 frame headers, and the same streams as
# mux_fuzz takes them (a version byte, the video's length as 16 bits little-endian, the video, the
# audio). The files are committed; run this again only to change them.
#   fuzz/make_media_seeds.sh [FOLDER]   (default fuzz/corpus; media/ and mux/ inside)
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-fuzz/corpus}
folder=$corpus/media
mkdir -p "$folder" "$corpus/mux"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name rate frames extra-video-options
make_seed() {
  local name=$1 rate=$2 frames=$3
  shift 3
  ffmpeg -hide_banner -loglevel error -nostdin -y -bitexact -f lavfi -i "testsrc=size=32x32:rate=$rate" \
    -frames:v "$frames" -c:v mpeg1video -strict unofficial -q:v 20 -g 4 "$@" -f mpeg1video "$work/$name.m1v"
  ffmpeg -hide_banner -loglevel error -nostdin -y -bitexact -f lavfi -i "sine=sample_rate=32000:duration=0.15" \
    -ac 1 -c:a mp2 -b:a 32k -f mp2 "$work/$name.mp2"
  python3 - "$work/$name.m1v" "$work/$name.mp2" "$folder/$name.dpg" "$rate" "$frames" "$corpus/mux/$name.bin" <<'PY'
import struct, sys
video = open(sys.argv[1], 'rb').read()
audio = open(sys.argv[2], 'rb').read()
# Version 4 (selector 3), so that the thumbnail's decoding is fuzzed too.
open(sys.argv[6], 'wb').write(bytes([3]) + struct.pack('<H', len(video)) + video + audio)
rate, frames = int(sys.argv[4]), int(sys.argv[5])
# Version 2: the 36-byte header, the GOP list's offset, size and the pixel format, audio, video, list.
audio_offset = 48
video_offset = audio_offset + len(audio)
gops, pictures = [], 0
for i in range(len(video) - 3):
    if video[i:i + 3] == b'\0\0\1':
        if video[i + 3] == 0xB8:
            gops.append(struct.pack('<ii', pictures, i))
        elif video[i + 3] == 0:
            pictures += 1
gop_list = b''.join(gops)
header = b'DPG2' + struct.pack('<ihHiiiiii', frames, rate * 256, 0, 32000, 0, audio_offset, len(audio),
                               video_offset, len(video))
header += struct.pack('<iii', video_offset + len(video), len(gop_list), 3)
open(sys.argv[3], 'wb').write(header + audio + video + gop_list)
PY
}

make_seed plain 15 6
make_seed b_pictures 25 6 -bf 2
make_seed rate10 10 4
