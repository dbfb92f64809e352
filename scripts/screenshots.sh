#!/usr/bin/env bash
# Makes the README's screenshots: the real program under Xvfb with tests/data/clip.dpg open, once on
# Fusion's default palette (docs/screenshot-light.png), once on qt6ct's "darker" colour scheme
# (docs/screenshot-dark.png), and once with the desktop's font at 12 pt (docs/screenshot-12pt.png);
# then the "New DPG from Video" window with two sources that ffmpeg makes here (docs/create-light.png,
# docs/create-dark.png); then Plug-ins > Check File on a version 2 file made here whose GOP list names
# only the first half of its video and whose audio outlasts the video (docs/check-light.png,
# docs/check-dark.png); then the library window on a made card folder (docs/library-light.png,
# docs/library-dark.png) and the player window on one of its files (docs/player-light.png,
# docs/player-dark.png); last the library window with a card in its side list (docs/library-card-light.png,
# docs/library-card-dark.png), which alone are made again with --cards. Needs a build (scripts/run.sh
# or scripts/test.sh made one). The X servers take the first free display from VELMUX_XVFB_SERVER on
# (99 by default).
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

# The desktop's font at 12 pt, as KDE, GNOME and qt6ct set it: the window grows with it.
mkdir -p "$work/large/qt6ct"
cat >"$work/large/qt6ct/qt6ct.conf" <<'CONF'
[Appearance]
custom_palette=false
style=Fusion

[Fonts]
general="DejaVu Sans,12,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
fixed="DejaVu Sans Mono,12,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
CONF

# The library window with a card: a FAT image mounted through FUSE (fusefat: no loop
# device, no root's mount), shown as a removable drive's volume by the tests' UDisks2 (python-dbusmock
# on a private bus), opened as `velmux MOUNT-POINT` opens it, so that the card is chosen in the side
# list and its files fill the table; this computer's folder of videos listed above it.
shoot_cards() {
  local cards="$work/cards" velmux_cli=build/cli/velmux-cli
  cmake --build --preset default --target velmux-cli
  mkdir -p "$cards/NDSCARD" "$cards/bus" "$cards/Videos"
  truncate -s 256M "$cards/card.img"
  # FAT16, as mkfs.vfat makes a card of this size: fusefat tells no free space of a FAT32 image.
  mkfs.vfat "$cards/card.img" >/dev/null
  fusefat "$cards/card.img" "$cards/NDSCARD" -o rw+ >/dev/null
  local pids=()
  stop_cards() {
    kill "${pids[@]}" 2>/dev/null || true
    fusermount -u "$cards/NDSCARD" 2>/dev/null || true
  }
  trap 'stop_cards; rm -rf "$work"' EXIT
  mkdir -p "$cards/NDSCARD/moonshl2"
  "$velmux_cli" rebuild --dpg-version 4 -o "$cards/NDSCARD/Beach.dpg" tests/data/clip.dpg >/dev/null
  "$velmux_cli" rebuild --dpg-version 4 -o "$cards/NDSCARD/Harbour at night.dpg" tests/data/clip.dpg >/dev/null
  "$velmux_cli" rebuild --dpg-version 2 -o "$cards/NDSCARD/Old trailer.dpg" tests/data/clip.dpg >/dev/null
  mkdir -p "$cards/NDSCARD/Series"
  "$velmux_cli" rebuild --dpg-version 4 -o "$cards/NDSCARD/Series/Episode 1.dpg" tests/data/clip.dpg >/dev/null
  "$velmux_cli" rebuild --dpg-version 4 -o "$cards/Videos/Holiday.dpg" tests/data/clip.dpg >/dev/null
  dbus-daemon --session --nofork --print-address=1 --address="unix:dir=$cards/bus" >"$cards/address" &
  pids+=($!)
  for _ in $(seq 50); do [[ -s $cards/address ]] && break; sleep 0.1; done
  local address
  address=$(head -n 1 "$cards/address")
  DBUS_SYSTEM_BUS_ADDRESS=$address /usr/bin/python3 -m dbusmock --template tests/support/udisks2_mock.py \
    >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.UDisks2 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  dbus-send --bus="$address" --print-reply --dest=org.freedesktop.UDisks2 /org/freedesktop/UDisks2 \
    org.freedesktop.DBus.Mock.AddCard string:sdb string:"$cards/NDSCARD" string:NDSCARD string:1234-ABCD \
    string:vfat >/dev/null
  local output config theme
  for shot in light dark; do
    output=docs/library-card-$shot.png config="$cards/config-$shot" theme=
    mkdir -p "$config/velmux"
    if [[ $shot == dark ]]; then
      cp -r "$work/dark/qt6ct" "$config/"
      theme=qt6ct
    fi
    printf '[cards]\ncomputer_folders=%s\n' "$cards/Videos" >"$config/velmux/velmux.conf"
    xvfb-run -a -n "${VELMUX_XVFB_SERVER:-99}" -s '-screen 0 1600x900x24' env XDG_CONFIG_HOME="$config" \
      QT_QPA_PLATFORMTHEME="$theme" DBUS_SYSTEM_BUS_ADDRESS="$address" bash -c '
        find_window() { xwininfo -root -tree | grep -F "\"$1" | sed -n "s/^ *\(0x[0-9a-f]*\) .*/\1/p" | head -n 1; }
        build/main/velmux "$1" & program=$!
        for _ in $(seq 100); do window=$(find_window "NDSCARD - Library"); [[ -n $window ]] && break; sleep 0.2; done
        sleep 3
        import -window "$window" "$0"
        kill "$program"
      ' "$output" "$cards/NDSCARD"
  done
  stop_cards
  trap 'rm -rf "$work"' EXIT
}
if [[ ${1:-} == --cards ]]; then
  shoot_cards
  echo "docs/library-card-light.png docs/library-card-dark.png"
  exit 0
fi

shoot() { # output config-folder [platform theme]
  local output=$1 config=$2 theme=${3:-}
  # The settings of a fresh user, so that the window stands where it starts for everyone.
  xvfb-run -a -n "${VELMUX_XVFB_SERVER:-99}" -s '-screen 0 800x600x24' env XDG_CONFIG_HOME="$config" QT_QPA_PLATFORMTHEME="$theme" \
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
shoot docs/screenshot-12pt.png "$work/large" qt6ct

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
  xvfb-run -a -n "${VELMUX_XVFB_SERVER:-99}" -s '-screen 0 1024x768x24' env XDG_CONFIG_HOME="$config" QT_QPA_PLATFORMTHEME="$theme" \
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

# The checked file: 8 seconds of video at 24 FPS, an I picture every 12, the second half more
# detailed; 10 seconds of audio; a GOP list of the first half's groups only.
le() { # value width: a little-endian integer as raw bytes
  local value=$1 width=$2 i
  for ((i = 0; i < width; i++)); do
    printf "\\x$(printf %02x $(((value >> (8 * i)) & 255)))"
  done
}
quiet=(-hide_banner -loglevel error -nostdin -y)
ffmpeg "${quiet[@]}" -f lavfi -i "testsrc=size=256x192:rate=24:duration=8" \
  -vf "noise=alls=12:allf=t:enable='gte(t,4)'" -c:v mpeg1video -q:v 10 -g 12 -bf 0 -f mpeg1video "$work/check.m1v"
ffmpeg "${quiet[@]}" -f lavfi -i "sine=frequency=440:sample_rate=32000:duration=10" \
  -ac 2 -c:a mp2 -b:a 128k -f mp2 "$work/check.mp2"
audio_size=$(stat -c %s "$work/check.mp2")
video_size=$(stat -c %s "$work/check.m1v")
mapfile -t gops < <(LC_ALL=C grep -obUaP '\x00\x00\x01\xb8' "$work/check.m1v" | cut -d: -f1)
half=$((${#gops[@]} / 2))
{
  for ((i = 0; i < half; i++)); do
    le $((12 * i)) 4
    le "${gops[i]}" 4
  done
} >"$work/check.gop"
{
  printf 'DPG2'
  le 192 4            # frames
  le $((24 * 256)) 2  # frames per second times 256
  le 0 2
  le 32000 4
  le 0 4              # audio channels: 0 marks an MP2 stream
  le 48 4
  le "$audio_size" 4
  le $((48 + audio_size)) 4
  le "$video_size" 4
  le $((48 + audio_size + video_size)) 4 # GOP list offset
  le $((8 * half)) 4                     # and size
  le 3 4                                 # pixel format
  cat "$work/check.mp2" "$work/check.m1v" "$work/check.gop"
} >"$work/check.dpg"

shoot_check() { # output config-folder [platform theme]
  local output=$1 config=$2 theme=${3:-}
  xvfb-run -a -n "${VELMUX_XVFB_SERVER:-99}" -s '-screen 0 1280x900x24' env XDG_CONFIG_HOME="$config" QT_QPA_PLATFORMTHEME="$theme" \
    bash -c '
      build/main/velmux "$1" & program=$!
      for _ in $(seq 50); do
        window=$(xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"Velmux 1.4 - check.dpg\".*/\1/p")
        [[ -n $window ]] && break
        sleep 0.2
      done
      sleep 1
      xdotool windowfocus --sync "$window"
      # Plug-ins, its third item: Check File...
      xdotool key alt+p && sleep 0.5 && xdotool key Down Down Return
      for _ in $(seq 100); do
        check=$(xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"Check - check.dpg\".*/\1/p")
        [[ -n $check ]] && break
        sleep 0.2
      done
      sleep 1.5
      import -window "$check" "$0"
      kill "$program"
    ' "$output" "$work/check.dpg"
}
shoot_check docs/check-light.png "$work/light"
shoot_check docs/check-dark.png "$work/dark" qt6ct
# A card's folders for the library window: the tests' clip as versions 4, 2 and 0 (no GOP list, so no
# seeking) in the card's root and in a folder of series, and the checked file above with its half GOP
# list, whose header shows nothing wrong: the full check finds it.
card="$work/Card"
mkdir -p "$card/Films" "$card/Series/Harbour"
cmake --build --preset default --target velmux-cli
build/cli/velmux-cli rebuild --dpg-version 4 -o "$card/Beach.dpg" tests/data/clip.dpg >/dev/null
build/cli/velmux-cli rebuild --dpg-version 2 -o "$card/Series/Harbour/Harbour 1.dpg" tests/data/clip.dpg >/dev/null
build/cli/velmux-cli rebuild --dpg-version 4 -o "$card/Series/Harbour/Harbour 2.dpg" tests/data/clip.dpg >/dev/null
build/cli/velmux-cli rebuild --dpg-version 0 -o "$card/Films/Old trailer.dpg" tests/data/clip.dpg >/dev/null
cp "$work/check.dpg" "$card/Films/Lighthouse.dpg"

shoot_window() { # output config-folder theme title-prefix [keys for the main window] -- velmux arguments
  local output=$1 config=$2 theme=$3 title=$4 keys=$5
  shift 6
  xvfb-run -a -n "${VELMUX_XVFB_SERVER:-99}" -s "-screen 0 ${screen:-1024x768}x24" env XDG_CONFIG_HOME="$config" QT_QPA_PLATFORMTHEME="$theme"     bash -c '
      output=$1 title=$2 keys=$3
      shift 3
      find_window() { xwininfo -root -tree | grep -F "\"$1" | sed -n "s/^ *\(0x[0-9a-f]*\) .*/\1/p" | head -n 1; }
      build/main/velmux "$@" & program=$!
      if [[ -n $keys ]]; then
        for _ in $(seq 50); do main=$(find_window "Velmux 1.4 - "); [[ -n $main ]] && break; sleep 0.2; done
        sleep 1
        xdotool windowfocus --sync "$main" key $keys
      fi
      for _ in $(seq 100); do window=$(find_window "$title"); [[ -n $window ]] && break; sleep 0.2; done
      sleep 3
      import -window "$window" "$output"
      kill "$program"
    ' _ "$output" "$title" "$keys" "$@"
}
# The library window opens as wide as its columns and the side list need.
screen=1600x900 shoot_window docs/library-light.png "$work/light" "" "Card - Library" "" -- "$card"
screen=1600x900 shoot_window docs/library-dark.png "$work/dark" qt6ct "Card - Library" "" -- "$card"
# The player window over the checked file, as it opens.
shoot_window docs/player-light.png "$work/light" "" "Play - " "F5" -- "$card/Films/Lighthouse.dpg"
shoot_window docs/player-dark.png "$work/dark" qt6ct "Play - " "F5" -- "$card/Films/Lighthouse.dpg"
shoot_cards
echo "docs/screenshot-light.png docs/screenshot-dark.png docs/screenshot-12pt.png docs/create-light.png docs/create-dark.png docs/check-light.png docs/check-dark.png docs/library-light.png docs/library-dark.png docs/player-light.png docs/player-dark.png docs/library-card-light.png docs/library-card-dark.png"
