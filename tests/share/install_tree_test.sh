#!/usr/bin/env bash
# Installs the build into a temporary prefix (and once more through DESTDIR, as packagers do) and
# checks the installed tree as a desktop reads it: the desktop entry, the AppStream metadata, the
# shared-MIME package, which must name a DPG file video/x-dpg by its extension and by its first bytes.
#   install_tree_test.sh BUILD_DIR CLIP_DPG HAVE_CLI(0|1) VERSION HAVE_MEDIA_PROGRAM(0|1)
set -euo pipefail
build=$1
clip=$2
have_cli=$3
version=$4
have_media_program=${5:-0}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok   $*"; }

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

expected=(
  bin/velmux
  share/applications/velmux.desktop
  share/mime/packages/velmux.xml
  share/icons/hicolor/scalable/apps/velmux.svg
  share/icons/hicolor/48x48/apps/velmux.png
  share/icons/hicolor/256x256/apps/velmux.png
  share/metainfo/velmux.metainfo.xml
  share/man/man1/velmux.1
)
if [[ $have_cli == 1 ]]; then
  expected+=(bin/velmux-cli share/man/man1/velmux-cli.1)
fi
if [[ $have_media_program == 1 ]]; then
  expected+=(libexec/velmux/velmux-cli-media)
fi
for file in "${expected[@]}"; do
  [[ -s $prefix/$file ]] || fail "missing $file"
done
[[ -x $prefix/bin/velmux ]] || fail "bin/velmux is not executable"
pass "installed tree (${#expected[@]} files)"

# Packagers install into a staging folder with the final prefix.
DESTDIR=$work/stage cmake --install "$build" --prefix /usr/local >/dev/null
for file in "${expected[@]}"; do
  [[ -s $work/stage/usr/local/$file ]] || fail "DESTDIR: missing $file"
done
# A package's triggers build the MIME cache on the target system, not in the staging folder.
[[ ! -e $work/stage/usr/local/share/mime/mime.cache ]] || fail "DESTDIR: a MIME cache was built in the stage"
pass "DESTDIR install"

# Icons are the sizes their folders claim.
for size in 48 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/velmux.png
  # Width and height: big-endian 32-bit numbers at bytes 16 and 20 of the PNG header.
  read -r -a b < <(od -An -tu1 -j16 -N8 "$png")
  dims="$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
  [[ $dims == "${size}x${size}" ]] || fail "icon $size is $dims"
done
pass "icon sizes"

desktop-file-validate "$prefix/share/applications/velmux.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=velmux %f' "$prefix/share/applications/velmux.desktop" || fail "Exec line"
grep -qx 'MimeType=video/x-dpg;' "$prefix/share/applications/velmux.desktop" || fail "MimeType line"
pass "desktop entry"

appstreamcli validate --no-net "$prefix/share/metainfo/velmux.metainfo.xml" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/velmux.metainfo.xml" || fail "metainfo release $version"
pass "AppStream metadata"

for page in "$prefix"/share/man/man1/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
  grep -q "Velmux $version" "$page" || fail "$(basename "$page") names no version $version"
done
pass "manual pages"

# man finds the pages of a prefix from MANPATH, and from PATH alone when the prefix's bin is on it (as
# ~/.local/bin is), as the README tells.
pages=(velmux)
[[ $have_cli == 1 ]] && pages+=(velmux-cli)
for page in "${pages[@]}"; do
  found=$(MANPATH=$prefix/share/man man -w "$page" 2>&1) || true
  [[ $found == "$prefix/share/man/man1/$page.1" ]] || fail "MANPATH: man -w $page gave '$found'"
  found=$(env -u MANPATH PATH="$prefix/bin:/usr/bin:/bin" man -w "$page" 2>&1) || true
  [[ $found == "$prefix/share/man/man1/$page.1" ]] || fail "PATH: man -w $page gave '$found'"
done
pass "man finds the pages"

update-mime-database "$prefix/share/mime" || fail "update-mime-database"

# GIO guesses a local file's type from the shared-MIME database as file managers do; with the local
# file system only it needs no session bus. The user's own MIME data is kept out.
mkdir -p "$work/files" "$work/home"
cp "$clip" "$work/files/clip.dpg"
cp "$clip" "$work/files/clip"
printf 'DPX0 not a DPG file at all, only a few bytes of text\n' >"$work/files/other"
content_type() {
  env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    XDG_DATA_DIRS="$prefix/share:/usr/share" GIO_USE_VFS=local \
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
for name in clip.dpg clip; do
  type=$(content_type "$work/files/$name")
  [[ $type == video/x-dpg ]] || fail "$name is '$type', not video/x-dpg"
done
type=$(content_type "$work/files/other")
[[ $type != video/x-dpg ]] || fail "a text file beginning with DPX0 counts as video/x-dpg"
pass "MIME type by extension and by content"

# The installed program answers without a display.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/velmux" --version) || fail "installed velmux --version"
[[ $out == "velmux $version" ]] || fail "installed velmux --version printed '$out'"
pass "installed program"

# The installed velmux-cli runs info and check itself and hands frame, which decodes, to its media
# program.
if [[ $have_media_program == 1 ]]; then
  "$prefix/bin/velmux-cli" info "$clip" >/dev/null || fail "installed velmux-cli info"
  out=$("$prefix/bin/velmux-cli" check "$clip") || fail "installed velmux-cli check"
  [[ $out == *video-stream* ]] || fail "installed velmux-cli check printed '$out'"
  "$prefix/bin/velmux-cli" frame "$clip" --at 0 -o "$work/frame.png" >/dev/null || fail "installed velmux-cli frame"
  [[ -s $work/frame.png ]] || fail "installed velmux-cli frame wrote no picture"
  # Without it, a clear line and the I/O exit code, not a crash or a silent success; check goes on.
  rm "$prefix/libexec/velmux/velmux-cli-media"
  code=0
  err=$("$prefix/bin/velmux-cli" frame "$clip" --at 0 -o "$work/again.png" 2>&1 >/dev/null) || code=$?
  [[ $code == 3 ]] || fail "velmux-cli frame without its media program exited with $code"
  [[ $err == "velmux-cli: the media commands' program velmux-cli-media could not be started: "* ]] ||
    fail "velmux-cli frame without its media program said '$err'"
  "$prefix/bin/velmux-cli" check "$clip" >/dev/null || fail "velmux-cli check without its media program"
  pass "installed velmux-cli and its media program"
fi

exit $((failures > 0))
