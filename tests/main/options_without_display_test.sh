#!/usr/bin/env bash
# velmux --help and --version answer on a machine without any display; a usage error needs Qt's
# platform, which the offscreen one provides.
#   options_without_display_test.sh VELMUX VERSION
set -uo pipefail
velmux=$1
version=$2
failures=0

check() { # name expected-exit expected-stdout-start expected-stderr-part command...
  local name=$1 want_exit=$2 want_out=$3 want_err=$4
  shift 4
  local out err code
  out=$("$@" 2>/tmp/velmux-options-$$.err)
  code=$?
  err=$(cat /tmp/velmux-options-$$.err)
  rm -f /tmp/velmux-options-$$.err
  if [[ $code -ne $want_exit || $out != "$want_out"* || $err != *"$want_err"* ]]; then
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
check "--help" 0 "Usage: velmux [FILE]" "" "${no_display[@]}" "$velmux" --help
check "-h with a file" 0 "Usage: velmux [FILE]" "" "${no_display[@]}" "$velmux" clip.dpg -h
check "unknown option" 1 "" "unknown option --bogus" env QT_QPA_PLATFORM=offscreen "$velmux" --bogus
check "two files" 1 "" "one file at a time" env QT_QPA_PLATFORM=offscreen "$velmux" a.dpg b.dpg
exit $((failures > 0))
