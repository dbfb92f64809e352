#!/usr/bin/env bash
# velmux-cli.exe under Wine gives the Linux build's output: check, as text and as JSON, with the same
# exit code and the same lines on stderr, and thumbnail, the same PNG bytes. The files are made here by
# the Linux velmux-cli from the fixture's streams: version 0 (the fixture itself), version 4 with a
# thumbnail decoded from the video, the same with a thumbnail whose pixels step through the values,
# version 2, one whose header counts the wrong number of frames and one cut off inside its video.
#   VELMUX_LINUX_CLI=velmux-cli tests/cli/wine_same_output_test.sh VELMUX-CLI.EXE DATA-FOLDER RUNNER...
# DATA-FOLDER holds clip.dpg and its two streams; RUNNER is the command that runs a Windows program.
# Without VELMUX_LINUX_CLI (scripts/test.sh --windows builds it) the test is skipped, exit code 77.
set -euo pipefail
windows_cli=$1
data=$2
shift 2
runner=("$@")
linux_cli=${VELMUX_LINUX_CLI:-}
if [[ -z $linux_cli || ! -x $linux_cli ]]; then
  echo "skipped: no Linux velmux-cli to compare with (VELMUX_LINUX_CLI='$linux_cli')" >&2
  exit 77
fi
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/linux" "$work/windows"
cd "$work/files"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

cp "$data/clip.dpg" v0.dpg
"$linux_cli" mux "$data/clip.m1v" "$data/clip.mp2" -o v4.dpg >/dev/null
"$linux_cli" rebuild --dpg-version 2 v4.dpg -o v2.dpg >/dev/null
python3 - <<'PYTHON'
import struct
v4 = bytearray(open("v4.dpg", "rb").read())
assert v4[48:52] == b"THM0", v4[48:52]
for pixel in range(256 * 192):
    struct.pack_into("<H", v4, 52 + 2 * pixel, ((pixel * 7919) & 0x7FFF) | 0x8000)
open("steps.dpg", "wb").write(v4)
v0 = bytearray(open("v0.dpg", "rb").read())
frames = bytearray(v0)
struct.pack_into("<I", frames, 4, struct.unpack_from("<I", v0, 4)[0] + 7)
open("frames.dpg", "wb").write(frames)
open("cut.dpg", "wb").write(v0[: len(v0) - 300])
PYTHON
dpg_files=(v0.dpg v4.dpg steps.dpg v2.dpg frames.dpg cut.dpg)

for side in linux windows; do
  cp "${dpg_files[@]}" "$work/$side/"
done

# Each program in its own copy of the files, named alike: its stdout, stderr and exit code, lines
# ending in "\n" (Windows' text mode writes "\r\n").
run_both() { # name arguments...
  local name=$1 side status part
  shift
  for side in linux windows; do
    program=("$linux_cli")
    [[ $side == windows ]] && program=("${runner[@]}" "$windows_cli")
    status=0
    (cd "$work/$side" && "${program[@]}" "$@") >"$work/$name.$side.out.raw" 2>"$work/$name.$side.err.raw" ||
      status=$?
    echo "$status" >"$work/$name.$side.code"
    tr -d '\r' <"$work/$name.$side.out.raw" >"$work/$name.$side.out"
    tr -d '\r' <"$work/$name.$side.err.raw" >"$work/$name.$side.err"
  done
  for part in code out err; do
    cmp -s "$work/$name.linux.$part" "$work/$name.windows.$part" ||
      fail "$name: the $part differs: $(diff "$work/$name.linux.$part" "$work/$name.windows.$part" | head -20)"
  done
}

run_both check check "${dpg_files[@]}"
run_both check-json check --json "${dpg_files[@]}"
# The comparison is worth something only if the files gave findings of each kind.
for severity in error warning info; do
  grep -q "^$severity" "$work/check.linux.out" || fail "no finding of $severity: $(cat "$work/check.linux.out")"
done
python3 - "$work/check-json.linux.out" "$work/check-json.windows.out" "${dpg_files[@]}" ||
  fail "check --json differs or is not one object per file" <<'PYTHON'
import json, sys
linux, windows, names = sys.argv[1], sys.argv[2], sys.argv[3:]
reports = [json.load(open(path, encoding="utf-8")) for path in (linux, windows)]
assert reports[0] == reports[1]
assert [f["path"] for f in reports[0]] == names, [f["path"] for f in reports[0]]
PYTHON

# The thumbnails, byte for byte; version 2 has none, which both say alike.
for title in v4 steps v2; do
  run_both "thumbnail-$title" thumbnail "$title.dpg" -o "$title.png"
done
for title in v4 steps; do
  [[ -s $work/linux/$title.png ]] || fail "the Linux build wrote no $title.png"
  cmp -s "$work/linux/$title.png" "$work/windows/$title.png" || fail "$title.png differs between the builds"
done

if ((failures)); then
  exit 1
fi
echo "velmux-cli.exe: check, check --json and thumbnail as the Linux build's for ${dpg_files[*]}"
