#!/usr/bin/env bash
# Makes the README's screenshots: the real program under Xvfb with tests/data/clip.dpg open, once on
# Fusion's default palette (docs/screenshot-light.png), once on qt6ct's "darker" colour scheme
# (docs/screenshot-dark.png), and once with the desktop's font at 12 pt (docs/screenshot-12pt.png).
# Needs a build (scripts/run.sh or scripts/test.sh made one).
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
shoot docs/screenshot-12pt.png "$work/large" qt6ct
echo "docs/screenshot-light.png docs/screenshot-dark.png docs/screenshot-12pt.png"
