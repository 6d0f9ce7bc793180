#!/usr/bin/env bash
# Installs Orvella's Debian package on a bare Debian system as a user does, with
# `apt-get install ./FILE.deb`, which has to find every library the package needs in
# the release's archive, and checks what the desktop and the user find there: the
# program on PATH, the menu entry, the metadata and the icons where the desktop looks
# for them, valid, and `man orvella`. It leaves the package installed: the program is
# then started from its menu entry by the host (tests/package/installed_window_test.sh),
# and removing and purging is piuparts' test (scripts/test-in-root.sh).
#
#   apt_install_test.sh FILE.deb      (as root, on the bare system, with network)
set -euo pipefail

deb=$(realpath "${1:?usage: apt_install_test.sh FILE.deb}")
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== The tools this test looks with (not part of the package)"
apt-get update -q >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
apt-get install -y -q --no-install-recommends desktop-file-utils appstream file man-db \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "could not install the test's tools"; }

echo "== apt-get install ./$(basename "$deb")"
(cd "$(dirname "$deb")" && apt-get install -y -q "./$(basename "$deb")") >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get could not install $(basename "$deb")"; }
dpkg-query -L orvella | sort >"$work/files"
version=$(dpkg-query -W -f='${Version}' orvella)
version=${version%-*}

program=/usr/bin/orvella
[[ -x $program ]] || fail "$program is missing or not executable"
[[ $(command -v orvella) == "$program" ]] || fail "orvella is not on PATH as $program"
desktop=$(grep '^/usr/share/applications/.*\.desktop$' "$work/files") || fail "the package has no desktop entry"
metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files") || fail "the package has no AppStream metadata"
app_id=$(basename "$desktop" .desktop)

echo "== Validating the menu entry and the metadata"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
grep -q "<release version=\"$version\"" "$metainfo" || fail "$metainfo has no release $version"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "$metainfo does not point at $app_id.desktop"

echo "== The icons the menu entry names"
icon=$(awk '/^\[/ { in_entry = ($0 == "[Desktop Entry]"); next }
            in_entry && /^Icon=/ { print substr($0, 6); exit }' "$desktop")
[[ -n $icon && $icon != */* ]] || fail "Icon= should name a themed icon, is '$icon'"
for size in 16 24 32 48 64 128 256 512; do
  png=/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [[ -f $png ]] || fail "no $size px icon at $png"
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png is not a $size px PNG: $(file -b "$png")"
done
svg=/usr/share/icons/hicolor/scalable/apps/$icon.svg
[[ -f $svg ]] || fail "no scalable icon at $svg"
file -b "$svg" | grep -q "SVG" || fail "$svg is not an SVG: $(file -b "$svg")"

echo "== man orvella"
[[ $(man -w orvella) == /usr/share/man/man1/orvella.1.gz ]] || fail "man finds no page for orvella (man -w: $(man -w orvella 2>&1))"
page=$(MANWIDTH=80 man orvella 2>&1) || fail "man orvella fails: $page"
grep -q '^ *orvella - ' <<<"$page" || fail "man orvella does not show the page: $(head -n 5 <<<"$page")"
echo "PASS: $(basename "$deb") installed"
