#!/usr/bin/env bash
# The player's position as a screen reader reads it: the program in a real X11 window (Xvfb), a
# session bus of its own with the accessibility bus on it (at-spi2-core's launcher), Qt's bridge on;
# Plug-ins > Play (F5) on a 20 s file, then Right twice; a client on the bus reads the description of
# the label named "Position" (tests/ui/position_on_bus.py). Exit 77 (a skip) where a tool is missing.
#   position_on_bus_test.sh VELMUX VELMUX_CLI
set -uo pipefail
velmux=$1
cli=$2
here=$(dirname "$0")
for tool in Xvfb dbus-daemon /usr/libexec/at-spi-bus-launcher xdotool ffmpeg; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup.sh --test)"; exit 77; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "SKIP: python3-gi and gir1.2-atspi-2.0 are missing (scripts/setup.sh --test)"; exit 77; }

work=$(mktemp -d)
started=()
stop() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap stop EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Polls `command` until it succeeds, for at most `seconds`.
until_true() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

quiet=(-hide_banner -loglevel error -nostdin -y)
ffmpeg "${quiet[@]}" -f lavfi -i testsrc=size=256x192:rate=24 -t 20 -c:v mpeg1video -q:v 5 -g 12 -f mpeg1video \
  "$work/film.m1v" || fail "ffmpeg could not encode the video"
ffmpeg "${quiet[@]}" -f lavfi -i sine=frequency=440:sample_rate=32000 -t 20 -ac 1 -c:a mp2 -f mp2 "$work/film.mp2" ||
  fail "ffmpeg could not encode the sound"
"$cli" mux "$work/film.m1v" "$work/film.mp2" -o "$work/film.dpg" >/dev/null || fail "velmux-cli mux failed"

# Xvfb picks a free display itself and writes its number: another program's display is never taken.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
started+=($!)
until_true 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$work/display")
read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd' ')
export DBUS_SESSION_BUS_ADDRESS
started+=("$bus_pid")
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
started+=($!)

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
HOME=$work/home XDG_CONFIG_HOME=$work/home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$velmux" "$work/film.dpg" >"$work/velmux.log" 2>&1 &
started+=($!)

windows() { xdotool search --onlyvisible --class velmux 2>/dev/null | wc -l; }
main_shown() { (($(windows) >= 1)); }
player_shown() { (($(windows) >= 2)); }
until_true 30 main_shown || fail "the main window did not show: $(cat "$work/velmux.log")"
main=$(xdotool search --onlyvisible --class velmux | head -1)
# No window manager gives the focus: it is given until the window has it, then the keys go to it.
focused() {
  xdotool windowfocus "$1" 2>/dev/null
  [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]
}
until_true 10 focused "$main" || fail "the main window did not take the focus"
# Qt takes a key only once it has heard of the focus itself: F5 again until the player opens.
opened=0
for _ in $(seq 15); do
  xdotool key --window "$main" F5
  until_true 2 player_shown && { opened=1; break; }
done
((opened)) || fail "the player did not open"
player=$(xdotool search --onlyvisible --class velmux | grep -vx "$main" | head -1)
until_true 10 focused "$player" || fail "the player did not take the focus"

read_position() { /usr/bin/python3 "$here/position_on_bus.py" "$1" 20; }
read_position "frame 0 of 480 · 0:00.000 / 0:20.000" || fail "the first position was not on the bus"
xdotool key --window "$player" Right
xdotool key --window "$player" Right
read_position "frame 240 of 480 · 0:10.000 / 0:20.000" || fail "the position after Right Right was not on the bus"
echo "PASS: the position is read on the accessibility bus"
