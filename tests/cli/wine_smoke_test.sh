#!/usr/bin/env bash
# velmux-cli.exe under Wine, as a Windows user's script sees it: the JSON of info, extract with the
# default names, an overwrite it refuses, a path that starts with "/", its help, which names what a
# build without FFmpeg leaves out, and file names outside the ANSI code page, which must pass from
# the command line to the file system and to the output unchanged.
#   tests/cli/wine_smoke_test.sh VELMUX-CLI.EXE DATA-FOLDER RUNNER...
# DATA-FOLDER holds clip.dpg and its two streams; RUNNER is the command that runs a Windows program.
set -euo pipefail
cli=$1
data=$2
shift 2
runner=("$@")
# Wine turns the Unix arguments into the UTF-16 command line by the locale's character set.
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's output and the files it writes in folders of their own, so that a stray file shows.
log=$work/log
mkdir "$log" "$work/files"
cd "$work/files"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
velmux_cli() {
  "${runner[@]}" "$cli" "$@"
}

titles=(clip Überraschung Книга)
dpg_files=()
for title in "${titles[@]}"; do
  cp "$data/clip.dpg" "$title.dpg"
  dpg_files+=("$title.dpg")
done

# info --json: one object for each file, named as given, with the header's stream sizes.
status=0
velmux_cli info --json "${dpg_files[@]}" >"$log/info.json" || status=$?
[[ $status -eq 0 ]] || fail "info --json returned $status"
python3 - "$log/info.json" "$data" "${dpg_files[@]}" || fail "info --json printed unexpected JSON: $(cat "$log/info.json")" <<'PYTHON'
import json, os, sys
output, data, names = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(output, encoding="utf-8") as text:
    files = json.load(text)
assert [f["path"] for f in files] == names, [f["path"] for f in files]
for f in files:
    assert f["ok"] is True, f
    assert f["header"]["AudioStreamSize"] == os.path.getsize(os.path.join(data, "clip.mp2")), f["header"]
    assert f["header"]["VideoStreamSize"] == os.path.getsize(os.path.join(data, "clip.m1v")), f["header"]
PYTHON

# extract with the default names: every stream beside its DPG file, byte for byte.
status=0
velmux_cli extract "${dpg_files[@]}" >"$log/extract.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "extract returned $status: $(cat "$log/extract.out")"
for title in "${titles[@]}"; do
  cmp -s "${title}_AudioStream.mp2" "$data/clip.mp2" || fail "${title}_AudioStream.mp2 is not the audio stream"
  cmp -s "${title}_VideoStream.m1v" "$data/clip.m1v" || fail "${title}_VideoStream.m1v is not the video stream"
done
ls >"$log/names.txt"
for title in "${titles[@]}"; do
  printf '%s\n' "$title.dpg" "${title}_AudioStream.mp2" "${title}_VideoStream.m1v"
done | sort >"$log/expected-names.txt"
cmp -s "$log/expected-names.txt" "$log/names.txt" ||
  fail "extract wrote other names: $(diff "$log/expected-names.txt" "$log/names.txt")"

# An existing output is kept whole when overwriting was not allowed.
printf 'kept' >"Книга_AudioStream.mp2"
status=0
velmux_cli extract --audio "Книга.dpg" >"$log/refused.out" 2>&1 || status=$?
[[ $status -eq 3 ]] || fail "a refused overwrite returned $status, not 3: $(cat "$log/refused.out")"
[[ $(cat "Книга_AudioStream.mp2") == kept ]] || fail "the refused overwrite changed Книга_AudioStream.mp2"
ls >"$log/names-after.txt"
cmp -s "$log/names.txt" "$log/names-after.txt" || fail "the refused overwrite left files: $(diff "$log/names.txt" "$log/names-after.txt")"

# A path that starts with "/" is a file, not a Windows-style option ("/data/clip.dpg").
status=0
velmux_cli info "$PWD/clip.dpg" >"$log/slash.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "info of a path starting with / returned $status: $(cat "$log/slash.out")"
grep -q "Frames Total" "$log/slash.out" || fail "info of a path starting with / showed no header: $(cat "$log/slash.out")"

# Its help says which commands this build, without FFmpeg, leaves out.
velmux_cli --help >"$log/help.out" 2>&1 || fail "--help returned $?"
grep -q "^This build has no FFmpeg: remux, check, create, mux, rebuild and thumbnail" "$log/help.out" ||
  fail "--help does not say what is left out: $(cat "$log/help.out")"

if ((failures)); then
  echo "files: $(ls | tr '\n' ' ')" >&2
  exit 1
fi
echo "velmux-cli.exe: info, extract and a refused overwrite for ${dpg_files[*]}"
