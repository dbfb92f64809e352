#!/usr/bin/env bash
# velmux --help and --version answer on a machine without any display, and the window program started
# without one says so in one line and exits 1 (not Qt's abort); a usage error needs Qt's platform, which
# the offscreen one provides.
#   options_without_display_test.sh VELMUX VERSION
set -uo pipefail
velmux=$1
version=$2
failures=0

check() { # name expected-exit expected-stdout-start expected-stderr-part command...
  # An expected-stderr-part beginning with "=" is the whole of stderr.
  local name=$1 want_exit=$2 want_out=$3 want_err=$4
  shift 4
  local out err code
  out=$("$@" 2>/tmp/velmux-options-$$.err)
  code=$?
  err=$(cat /tmp/velmux-options-$$.err)
  rm -f /tmp/velmux-options-$$.err
  local err_ok=1
  if [[ $want_err == =* ]]; then
    [[ $err == "${want_err#=}" ]] || err_ok=0
  else
    [[ $err == *"$want_err"* ]] || err_ok=0
  fi
  if [[ $code -ne $want_exit || $out != "$want_out"* || $err_ok == 0 ]]; then
    echo "FAIL $name: exit $code (want $want_exit)"
    echo "  stdout: $out"
    echo "  stderr: $err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=/nonexistent)
check "--version" 0 "velmux $version" "" "${no_display[@]}" "$velmux" --version
check "--help" 0 "Usage: velmux [FILE | FOLDER]" "" "${no_display[@]}" "$velmux" --help
check "-h with a file" 0 "Usage: velmux [FILE | FOLDER]" "" "${no_display[@]}" "$velmux" clip.dpg -h
check "unknown option" 1 "" "unknown option --bogus" env QT_QPA_PLATFORM=offscreen "$velmux" --bogus
check "two files" 1 "" "one file at a time" env QT_QPA_PLATFORM=offscreen "$velmux" a.dpg b.dpg

# Started to open a window, on no display: with Qt's default platform, with xcb named, and with a
# DISPLAY no X server answers on (a socket folder of our own, so that no real display is reached).
no_server=$(mktemp -d)
trap 'rm -rf "$no_server"' EXIT
none="velmux: no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set (velmux-cli needs none)"
check "no display" 1 "" "=$none" "${no_display[@]}" "$velmux" clip.dpg
check "no display, xcb" 1 "" "=$none" "${no_display[@]}" QT_QPA_PLATFORM=xcb "$velmux"
check "a display nobody answers on" 1 "" \
  "=velmux: no display to open the window on: Qt could not connect to DISPLAY=$no_server/x:0 (velmux-cli needs none)" \
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=/nonexistent DISPLAY="$no_server/x:0" "$velmux"
exit $((failures > 0))
