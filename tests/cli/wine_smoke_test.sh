#!/usr/bin/env bash
# velmux-cli.exe under Wine, as a Windows user's script sees it: the JSON of info, extract with the
# default names, an overwrite it refuses, a path that starts with "/", mux and rebuild without a
# picture decoder, send to a folder used as a card, cards and eject, its help, which names what a build
# without FFmpeg leaves out, and file names outside the ANSI code page, which must pass from the command
# line to the file system and to the output unchanged.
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

# mux gives back the file its streams came from; version 4 gets a black thumbnail and says why, and a
# thumbnail image is a usage error; rebuild turns that file into version 2.
mkdir "$work/made"
status=0
velmux_cli mux --dpg-version 0 "$data/clip.m1v" "$data/clip.mp2" -o "$work/made/Книга.dpg" >"$log/mux.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "mux returned $status: $(cat "$log/mux.out")"
cmp -s "$work/made/Книга.dpg" "$data/clip.dpg" || fail "mux of clip.dpg's streams did not give clip.dpg back"
status=0
velmux_cli mux "$data/clip.m1v" "$data/clip.mp2" -o "$work/made/v4.dpg" >"$log/mux4.out" 2>"$log/mux4.err" || status=$?
[[ $status -eq 0 ]] || fail "mux to version 4 returned $status: $(cat "$log/mux4.err")"
grep -q "no picture for the thumbnail (this build of Velmux has no picture decoder); the thumbnail is black" \
  "$log/mux4.err" || fail "mux to version 4 did not say its thumbnail is black: $(cat "$log/mux4.err")"
status=0
velmux_cli mux --thumbnail "$data/clip.m1v" "$data/clip.m1v" "$data/clip.mp2" -o "$work/made/image.dpg" \
  >"$log/image.out" 2>&1 || status=$?
[[ $status -eq 1 ]] || fail "mux --thumbnail returned $status, not 1: $(cat "$log/image.out")"
grep -q -- "--thumbnail needs a picture decoder" "$log/image.out" || fail "mux --thumbnail did not say why: $(cat "$log/image.out")"
[[ ! -e "$work/made/image.dpg" ]] || fail "a refused mux --thumbnail left image.dpg"
status=0
velmux_cli rebuild --dpg-version 2 "$work/made/v4.dpg" >"$log/rebuild.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "rebuild returned $status: $(cat "$log/rebuild.out")"
velmux_cli info --json "$work/made/v4_rebuilt.dpg" >"$log/rebuilt.json" 2>&1 || fail "info of the rebuilt file returned $?"
python3 - "$log/rebuilt.json" || fail "the rebuilt file is not version 2 with 10 pictures: $(cat "$log/rebuilt.json")" <<'PYTHON'
import json, sys
with open(sys.argv[1], encoding="utf-8") as text:
    header = json.load(text)[0]["header"]
assert header["Version"] == "2" and header["FramesTotal"] == 10, header
PYTHON

# send to a folder used as a card: each DPG file whole under its name; a video is refused, as this
# build converts none; cards runs (Wine's drives are no removable ones); eject is not offered.
mkdir "$work/card"
printf 'not a video' >"$work/made/movie.mkv"
status=0
velmux_cli send "${dpg_files[@]}" "$work/made/movie.mkv" --to "$work/card" >"$log/send.out" 2>"$log/send.err" || status=$?
[[ $status -eq 2 ]] || fail "send returned $status, not 2: $(cat "$log/send.err")"
for title in "${titles[@]}"; do
  cmp -s "$work/card/$title.dpg" "$data/clip.dpg" || fail "send did not put $title.dpg on the card whole"
done
grep -q "movie.mkv: is not a DPG file, and this build converts no video (it has no FFmpeg)" "$log/send.err" ||
  fail "send did not say why the video was refused: $(cat "$log/send.err")"
[[ $(ls "$work/card" | wc -l) -eq 3 ]] || fail "send left other files on the card: $(ls -a "$work/card")"
status=0
velmux_cli cards >"$log/cards.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "cards returned $status: $(cat "$log/cards.out")"
status=0
velmux_cli eject "$work/card" >"$log/eject.out" 2>&1 || status=$?
[[ $status -eq 3 ]] || fail "eject returned $status, not 3: $(cat "$log/eject.out")"
grep -q "eject is not offered on Windows" "$log/eject.out" || fail "eject did not say it is not offered: $(cat "$log/eject.out")"

# Its help says which commands this build, without FFmpeg, leaves out.
velmux_cli --help >"$log/help.out" 2>&1 || fail "--help returned $?"
grep -q "^This build has no FFmpeg: remux, create and frame, which" "$log/help.out" ||
  fail "--help does not say what is left out: $(cat "$log/help.out")"

if ((failures)); then
  echo "files: $(ls | tr '\n' ' ')" >&2
  exit 1
fi
echo "velmux-cli.exe: info, extract and a refused overwrite for ${dpg_files[*]}; mux and rebuild; send, cards, eject"
