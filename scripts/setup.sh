#!/usr/bin/env bash
# Installs the Debian 12 packages that Velmux needs; installs only what is missing, so running it
# again costs nothing.
#   scripts/setup.sh            what building and running the program need
#   scripts/setup.sh --test     also what the test suite and the benchmarks need
#   scripts/setup.sh --windows  also the cross compiler and Wine for the Windows build
#   scripts/setup.sh --fuzz     also clang's libFuzzer
#   scripts/setup.sh --docs     also what scripts/screenshots.sh needs (Xvfb, ImageMagick, qt6ct, xdotool, and
#                               for the card's picture a FAT image through FUSE and UDisks2's mock)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-multimedia-dev libgl1-mesa-dev fonts-dejavu-core
  libcli11-dev nlohmann-json3-dev zlib1g-dev libsystemd-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libavfilter-dev libswresample-dev
  mplayer
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  ffmpeg mpv strace time python3
  xvfb xauth xdotool
  dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  desktop-file-utils appstream shared-mime-info libglib2.0-bin man-db
  bindfs dosfstools fusefat mtools dbus python3-dbusmock
  pulseaudio
)
for group in "$@"; do
  case "$group" in
    --test) packages+=("${test_packages[@]}") ;;
    --windows) packages+=("${test_packages[@]}" g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 wine) ;;
    --fuzz) packages+=("${test_packages[@]}" clang libclang-rt-14-dev) ;;
    --docs) packages+=(xvfb xauth x11-utils imagemagick qt6ct xdotool dosfstools fusefat dbus python3-dbusmock) ;;
    *) echo "setup.sh: unknown group $group" >&2; exit 1 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi
