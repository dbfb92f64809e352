#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
#   scripts/test.sh             the normal build
#   scripts/test.sh --sanitize  a build with AddressSanitizer and UndefinedBehaviorSanitizer that
#                               stops at the first report: the libraries' and velmux-cli's tests,
#                               without the window program
#   scripts/test.sh --windows   the core cross-built for Windows (MinGW-w64), its tests run under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
if [[ "${1:-}" == "--sanitize" ]]; then
  preset=sanitize
fi

if [[ "${1:-}" == "--windows" ]]; then
  scripts/setup.sh --windows
  # The Windows build's check and thumbnail are compared with the Linux build's: its velmux-cli first.
  cmake --preset default >/dev/null
  cmake --build --preset default --target velmux-cli -j "$(nproc)"
  cmake --preset windows-cross -DVELMUX_LINUX_CLI="$PWD/build/cli/velmux-cli" >/dev/null
  # One Wine prefix in the build folder, and one Wine server with its system processes for the whole
  # run, started once here rather than by each test program (which costs seconds each time). Started
  # before the build, not beside it: a prefix made in the background while the build ran failed to
  # come up in a fresh clone.
  prefix=$PWD/build-windows/wine
  cmake/wine-run.sh "$prefix"
  WINEPREFIX=$prefix wineserver -p
  trap 'WINEPREFIX=$prefix wineserver -k || true' EXIT
  cmake/wine-run.sh "$prefix" cmd /c exit </dev/null >/dev/null 2>&1
  cmake --build --preset windows-cross -j "$(nproc)"
  ctest --preset windows-cross -j "$(nproc)"
  exit
fi
scripts/setup.sh --test
cmake --preset "$preset" -DBUILD_TESTING=ON >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# One test more than there are cores: many of them wait on ffmpeg, mpv or the disk.
ctest --preset "$preset" -j "$(($(nproc) + 1))"
