#!/usr/bin/env bash
# The window's Video Stream > Extract against the core's extraction (what velmux-cli extract runs) of
# the same 1 GiB stream, alternating, each run a process of its own with the source dropped from the
# page cache first; prints every run and the medians.
#   bench/window.sh [--a11y] [--mib N] [runs]      (9 runs by default)
# The window runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise (xvfb-run with
# QT_QPA_PLATFORM=xcb for the X11 path). The files go to $VELMUX_BENCH_DIR as for bench/run.sh.
# --a11y runs the window as a desktop with a screen reader has it: a real X11 window (Xvfb on a free
# display, unless DISPLAY names one), a session bus of its own with the accessibility bus on it
# (at-spi2-core's bus launcher and registry), Qt's accessibility bridge on, and a client on the bus
# that reads every event (bench/atspi_client.py); the save dialog is the program's own, the output
# typed into it and Save pressed, and the time runs from the press. --mib N makes the stream N MiB
# (2000 is the 2 GB of a long film); the default is 1024. Both modes start their copy 2.5 s after their
# process started (velmux_window_bench says why).
set -euo pipefail
cd "$(dirname "$0")/.."
a11y=0 mib=1024
while [[ ${1:-} == --* ]]; do
  case $1 in
    --a11y) a11y=1 ;;
    --mib) mib=$2; shift ;;
    *) echo "window.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
source bench/data_folder.sh
bench_window_build velmux_window_bench
bench=$build/bench/velmux_window_bench
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
mode=window

started=()
stop_started() {
  local pid
  for pid in "${started[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
if ((a11y)); then
  for tool in Xvfb dbus-daemon /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "window.sh --a11y needs $tool (scripts/setup.sh --test)" >&2; exit 1; }
  done
  /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    { echo "window.sh --a11y needs python3-gi and gir1.2-atspi-2.0 (scripts/setup.sh --test)" >&2; exit 1; }
  a11y_dir=$(mktemp -d)
  trap 'stop_started; rm -rf "$a11y_dir"' EXIT
  if [[ -z ${DISPLAY:-} ]]; then
    display=90
    while [[ -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    started+=($!)
    export DISPLAY=:$display
    for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
  fi
  read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd' ')
  export DBUS_SESSION_BUS_ADDRESS
  started+=("$bus_pid")
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  started+=($!)
  mkfifo "$a11y_dir/client"
  /usr/bin/python3 -u bench/atspi_client.py >"$a11y_dir/client" 2>/dev/null &
  started+=($!)
  read -r -t 30 ready <"$a11y_dir/client" && [[ $ready == ready ]] ||
    { echo "window.sh: the accessibility client did not start" >&2; exit 1; }
  export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  mode=dialog
fi

bench_data_folder "$build/data"
data=$(realpath "$data")
stream=$data/window_$mib.dpg
trap 'stop_started; rm -f "$stream" "$data/window_out.m1v"; rm -rf "${a11y_dir:-}"' EXIT
[[ -f $stream ]] || "$bench" make "$stream" "$mib"

echo "$(machine_line), platform $QT_QPA_PLATFORM, $mib MiB$( ((a11y)) && echo ", accessibility bus with a reading client, the save dialog")"
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
window_times=() core_times=()
for ((run = 0; run < ${1:-9}; run++)); do
  for which in $( ((run % 2)) && echo "core $mode" || echo "$mode core"); do
    rm -f "$data/window_out.m1v"
    sync
    "$bench" drop "$stream"
    seconds=$("$bench" "$which" "$stream" "$data/window_out.m1v" 2>/dev/null)
    echo "run $run $which $seconds s"
    if [[ $which == core ]]; then core_times+=("$seconds"); else window_times+=("$seconds"); fi
  done
done
w=$(printf '%s\n' "${window_times[@]}" | median)
c=$(printf '%s\n' "${core_times[@]}" | median)
echo "median: window $w s, core $c s, window / core $(awk -v w="$w" -v c="$c" 'BEGIN {printf "%.2f", w / c}')"
