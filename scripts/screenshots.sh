#!/usr/bin/env bash
# Makes the README's screenshots: the real program under Xvfb with tests/data/clip.dpg open, once on
# Fusion's default palette (docs/screenshot-light.png) and once on qt6ct's "darker" colour scheme
# (docs/screenshot-dark.png); then the "New DPG from Video" window with two sources that ffmpeg makes
# here (docs/create-light.png, docs/create-dark.png). Needs a build (scripts/run.sh or scripts/test.sh
# made one).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --docs
cmake --build --preset default --target velmux

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/light" "$work/dark/qt6ct"
# The colour scheme only: style and font as in the light picture.
cat >"$work/dark/qt6ct/qt6ct.conf" <<'CONF'
[Appearance]
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
custom_palette=true
style=Fusion

[Fonts]
general="DejaVu Sans,9,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
fixed="DejaVu Sans Mono,9,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
CONF

shoot() { # output config-folder [platform theme]
  local output=$1 config=$2 theme=${3:-}
  # The settings of a fresh user, so that the window stands where it starts for everyone.
  xvfb-run -a -s '-screen 0 800x600x24' env XDG_CONFIG_HOME="$config" QT_QPA_PLATFORMTHEME="$theme" \
    bash -c '
      build/main/velmux tests/data/clip.dpg & program=$!
      for _ in $(seq 50); do
        window=$(xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"Velmux 1.4 - clip.dpg\".*/\1/p")
        [[ -n $window ]] && break
        sleep 0.2
      done
      sleep 1
      import -window "$window" "$0"
      kill "$program"
    ' "$output"
}
shoot docs/screenshot-light.png "$work/light"
shoot docs/screenshot-dark.png "$work/dark" qt6ct

# Sources for the create window: a film with two audio tracks and subtitles, and a concert.
clips="$work/Videos"
mkdir -p "$clips"
printf '1\n00:00:00,000 --> 00:00:20,000\nWelcome to the beach\n' >"$work/film.srt"
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25:duration=20 \
  -f lavfi -i sine=frequency=440:duration=20 -f lavfi -i sine=frequency=660:duration=20 -i "$work/film.srt" \
  -map 0 -map 1 -map 2 -map 3 -c:v mpeg4 -c:a mp2 -c:s srt \
  -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra -metadata:s:s:0 language=eng \
  "$clips/Holiday 2026.mkv"
ffmpeg -nostdin -loglevel error -f lavfi -i smptehdbars=size=480x270:rate=25:duration=12 \
  -f lavfi -i sine=frequency=330:duration=12 -c:v mpeg4 -c:a aac "$clips/Concert.mp4"

shoot_create() { # output config-folder [platform theme]
  local output=$1 config=$2 theme=${3:-}
  xvfb-run -a -s '-screen 0 1024x768x24' env XDG_CONFIG_HOME="$config" QT_QPA_PLATFORMTHEME="$theme" \
    bash -c '
      set -e
      find_window() { xwininfo -root -tree | grep -F "\"$1" | sed -n "s/^ *\(0x[0-9a-f]*\) .*/\1/p" | head -n 1; }
      wait_window() { for _ in $(seq 50); do w=$(find_window "$1"); [[ -n $w ]] && break; sleep 0.2; done; echo "$w"; }
      wait_gone() { for _ in $(seq 50); do [[ -z $(find_window "$1") ]] && break; sleep 0.2; done; }
      build/main/velmux & program=$!
      main=$(wait_window " Velmux 1.4")
      xdotool windowfocus --sync "$main" key ctrl+n
      create=$(wait_window "New DPG from Video")
      sleep 0.5
      for name in "Holiday 2026.mkv" Concert.mp4; do
        xdotool windowfocus --sync "$create" key alt+a
        dialog=$(wait_window "Add video files")
        sleep 0.5
        xdotool windowfocus --sync "$dialog" type --delay 20 "$1/$name"
        sleep 1 # the dialog lists the folder on a thread of its own; a name it has not seen is refused
        xdotool key Return
        wait_gone "Add video files"
        sleep 0.5
      done
      # The first file, with its subtitles burned into the preview.
      xdotool windowfocus --sync "$create" key alt+b Down
      sleep 4
      import -window "$create" "$0"
      kill "$program"
    ' "$output" "$clips"
}
shoot_create docs/create-light.png "$work/light"
shoot_create docs/create-dark.png "$work/dark" qt6ct
echo "docs/screenshot-light.png docs/screenshot-dark.png docs/create-light.png docs/create-dark.png"
