#!/usr/bin/env bash
# scripts/install puts a build into a temporary prefix where a desktop looks for each file; the
# desktop entry and the metainfo pass their validators; --uninstall removes every file again.
#
#   installed_files.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

"$source_dir/scripts/install" --build "$build" --prefix "$prefix" >/dev/null
declare -A sizes=([32x32]="32 x 32" [128x128]="128 x 128" [256x256]="256 x 256")
for size in "${!sizes[@]}"; do
  icon=$prefix/share/icons/hicolor/$size/apps/com.corva.app.png
  file "$icon" | grep -q "PNG image data, ${sizes[$size]}," || fail "$icon is not a ${sizes[$size]} PNG image"
done
for tone in dark light; do
  icon=$prefix/share/icons/hicolor/32x32/status/com.corva.app-tray-main-$tone-panel.png
  file "$icon" | grep -q "PNG image data, 32 x 32," || fail "$icon is not a 32 x 32 PNG image"
done
[ -x "$prefix/bin/corvane" ] || fail "no executable $prefix/bin/corvane"
hotkey=$prefix/bin/corvane-hotkey
[ -x "$hotkey" ] || fail "no executable $hotkey"
"$hotkey" --help | grep -q -- "--hotkey-release" || fail "$hotkey --help does not name the actions"
# The hotkey's program starts fast because it loads no display or web library.
! ldd "$hotkey" | grep -E "libgtk|libwebkit|libX11" || fail "$hotkey loads display libraries"
entry=$prefix/share/applications/com.corva.app.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qx "Exec=$prefix/bin/corvane" "$entry" || fail "the desktop entry does not start $prefix/bin/corvane"
grep -qx "Icon=com.corva.app" "$entry" || fail "the desktop entry does not name the icon"
grep -qx "Categories=Utility;Accessibility;AudioVideo;" "$entry" || fail "the desktop entry's categories"
for action in toggle cancel; do
  grep -qx "Exec=$prefix/bin/corvane --hotkey-$action" "$entry" || fail "the desktop entry has no $action action"
done
appstreamcli validate --no-net "$prefix/share/metainfo/com.corva.app.metainfo.xml" >"$tmp/appstream.log" 2>&1 ||
  { cat "$tmp/appstream.log"; fail "appstreamcli rejects the metainfo"; }

"$source_dir/scripts/install" --uninstall --prefix "$prefix" >/dev/null
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "left after --uninstall: $left"
echo "installed, validated and removed"
