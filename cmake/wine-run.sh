#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in a Wine prefix of its own.
#   cmake/wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
#   cmake/wine-run.sh PREFIX            only makes the prefix
# The prefix is made on first use; a lock keeps parallel first uses from making it twice.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
# No window ever: no display, and no dialog offering to install Mono or Gecko.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
if [[ ! -f $prefix/system.reg ]]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [[ ! -f $prefix/system.reg ]]; then
      wineboot --init >/dev/null 2>&1
      wineserver --wait
    fi
  ) 9>"$prefix.lock"
fi
if (($#)); then
  exec wine "$@"
fi
