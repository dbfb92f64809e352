#!/usr/bin/env bash
# Makes the real-media fixture of the extraction test: a 10-frame MPEG-1 video and a half-second
# MP2 tone encoded by ffmpeg, and clip.dpg, a DPG file (version 0) that holds the two streams behind
# a header written here: the 36-byte header, the audio stream, then the video stream.
# Run it again only to change the fixture; the test compares against the committed files.
#   tests/data/make_fixture.sh
set -euo pipefail
cd "$(dirname "$0")"

frames=10
fps=24 # an MPEG-1 frame rate
sample_rate=32000

quiet=(-hide_banner -loglevel error -nostdin -y -bitexact)
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc=size=256x192:rate=${fps}" -frames:v "$frames" \
  -c:v mpeg1video -q:v 20 -f mpeg1video clip.m1v
ffmpeg "${quiet[@]}" -f lavfi -i "sine=frequency=440:sample_rate=${sample_rate}:duration=0.5" \
  -ac 1 -c:a mp2 -b:a 64k -f mp2 clip.mp2

# Little-endian integers as raw bytes.
le() { # value width
  local value=$1 width=$2 i
  for ((i = 0; i < width; i++)); do
    printf "\\x$(printf %02x $(((value >> (8 * i)) & 255)))"
  done
}

audio_size=$(stat -c %s clip.mp2)
video_size=$(stat -c %s clip.m1v)
header_size=36
{
  printf 'DPG0'
  le "$frames" 4
  le $((fps * 256)) 2 # frames per second times 256
  le 0 2              # reserved
  le "$sample_rate" 4
  le 0 4 # audio channels: 0 marks an MP2 stream
  le "$header_size" 4
  le "$audio_size" 4
  le $((header_size + audio_size)) 4
  le "$video_size" 4
  cat clip.mp2 clip.m1v
} >clip.dpg
echo "clip.dpg: $(stat -c %s clip.dpg) bytes (audio $audio_size at $header_size, video $video_size at $((header_size + audio_size)))"
