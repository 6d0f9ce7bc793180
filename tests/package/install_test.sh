#!/usr/bin/env bash
# Builds the Debian package from the build folder, installs it, checks that the
# desktop finds Orvella where it looks, validates the installed metadata, starts the
# program with its desktop entry's command and closes the window again.
# Usage: install_test.sh BUILD_DIR APP_ID VERSION DEB_VERSION WM_CLOSE README
# Needs root (or sudo without a password) and an X display of its own, so that the
# window it looks for cannot be another test's.
set -euo pipefail

build_dir=$1
app_id=$2
version=$3
deb_version=$4
wm_close=$5
readme=$6

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo -n "$@"; fi
}

[[ -n ${DISPLAY:-} ]] || fail "DISPLAY is not set; run the tests through scripts/with-xvfb.sh"
as_root true || fail "installing the package needs root or sudo without a password"

work=$(mktemp -d)
program_pid=""
installed_before=no
dpkg-query -W -f='${Status}' orvella 2>/dev/null | grep -q "install ok installed" && installed_before=yes
# True while the process runs; an exited child stays a zombie until waited for,
# and kill -0 would still find it.
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d ' ' -f 1) && [[ -n $state && $state != Z ]]
}
cleanup() {
  if [[ -n $program_pid ]]; then kill "$program_pid" 2>/dev/null || true; fi
  if [[ $installed_before == no ]]; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q orvella >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== Building the package"
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack could not build the package"
fi
debs=("$work"/package/orvella_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one orvella_*.deb, found: ${debs[*]}"
deb=${debs[0]}
echo "$(basename "$deb")"

[[ $(dpkg-deb -f "$deb" Version) == "$deb_version" ]] ||
  fail "package version $(dpkg-deb -f "$deb" Version), expected $deb_version"
# The README's install line for this release, copied as it stands, names this file.
install_line="sudo apt-get install ./build/$(basename "$deb")"
grep -qxF "$install_line" "$readme" || fail "README.md lacks the install line '$install_line'"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# dpkg-shlibdeps names the libraries the program is linked with; xdg-utils starts the browser.
mapfile -t depended < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for needed in libc6 libstdc++6 libtcl8.6 libtk8.6 libexiv2- xdg-utils; do
  found=no
  for name in "${depended[@]}"; do
    [[ $name == "$needed"* ]] && found=yes
  done
  [[ $found == yes ]] || fail "Depends lacks ${needed%-}"
done

# The metadata as the package ships it: validate-tree also checks that the AppStream
# component finds its desktop entry.
mkdir "$work/tree"
dpkg-deb -x "$deb" "$work/tree"
appstreamcli validate-tree --no-net "$work/tree" || fail "appstreamcli validate-tree rejects the package"

echo "== Installing it"
# apt-get takes the dependencies from what is installed already; no download needed.
if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall --no-install-recommends \
  "$deb" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log" >&2
  fail "apt-get could not install the package"
fi

echo "== Checking the installed files"
program=/usr/bin/orvella
desktop=/usr/share/applications/$app_id.desktop
metainfo=/usr/share/metainfo/$app_id.metainfo.xml
[[ -x $program ]] || fail "$program is missing or not executable"
[[ -f $desktop ]] || fail "no desktop entry at $desktop"
[[ -f $metainfo ]] || fail "no AppStream metadata at $metainfo"
for path in "$program" "$desktop" "$metainfo"; do
  dpkg -S "$path" >/dev/null 2>&1 || fail "$path does not belong to the package"
done

# The value of one key of the [Desktop Entry] group.
desktop_key() {
  awk -v key="$1" '
    /^\[/ { in_entry = ($0 == "[Desktop Entry]"); next }
    in_entry && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$desktop"
}

icon=$(desktop_key Icon)
[[ -n $icon && $icon != */* ]] || fail "Icon= should name a themed icon, is '$icon'"
for size in 16 24 32 48 64 128 256 512; do
  png=/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [[ -f $png ]] || fail "no $size px icon at $png"
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png is not a $size px PNG: $(file -b "$png")"
done
svg=/usr/share/icons/hicolor/scalable/apps/$icon.svg
[[ -f $svg ]] || fail "no scalable icon at $svg"
file -b "$svg" | grep -q "SVG" || fail "$svg is not an SVG: $(file -b "$svg")"

echo "== Validating the desktop entry and the AppStream metadata"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
grep -q "<release version=\"$version\"" "$metainfo" || fail "$metainfo has no release $version"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "$metainfo does not point at $app_id.desktop"

echo "== Starting Orvella from its desktop entry"
exec_line=$(desktop_key Exec)
[[ -n $exec_line ]] || fail "the desktop entry has no Exec="
[[ $exec_line != *[\"\'\\]* ]] || fail "Exec= uses quoting, which this test does not parse: $exec_line"
# Field codes (%f, %U, ...) stand for files the menu would pass; there are none here.
read -r -a command <<<"$exec_line"
words=()
for word in "${command[@]}"; do
  [[ $word =~ ^%[fFuUdDnNickvm]$ ]] || words+=("${word//%%/%}")
done
resolved=$(command -v "${words[0]}") || fail "'${words[0]}' from Exec= is not on PATH"
[[ $resolved == "$program" ]] ||
  fail "Exec= starts $resolved, not the package's $program (another copy is earlier on PATH)"

# A new user: empty home and a folder of its own to start in.
mkdir -p "$work/home" "$work/cwd"
(cd "$work/cwd" && exec env HOME="$work/home" "${words[@]}") >"$work/out.log" 2>"$work/err.log" &
program_pid=$!

window=""
deadline=$((SECONDS + 60))
while [[ -z $window ]]; do
  if ! running "$program_pid"; then
    status=0
    wait "$program_pid" || status=$?
    program_pid=""
    cat "$work/err.log" >&2
    fail "orvella exited with status $status before showing its window"
  fi
  ((SECONDS < deadline)) || fail "no window titled 'Orvella' appeared"
  sleep 0.2
  window=$(xdotool search --name '^Orvella$' 2>/dev/null | head -n 1) || true
done
title=$(xdotool getwindowname "$window")
[[ $title == "Orvella" ]] || fail "the window is titled '$title'"

# The desktop matches the window to its menu entry by the window's class.
wm_class=$(xprop -id "$window" -notype WM_CLASS | sed -n 's/^WM_CLASS = "[^"]*", "\([^"]*\)"$/\1/p')
[[ $wm_class == "$(desktop_key StartupWMClass)" ]] ||
  fail "window class '$wm_class' differs from StartupWMClass '$(desktop_key StartupWMClass)'"

# The window shows the program's icon, at both embedded sizes.
icons=$(xprop -id "$window" -notype _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort | tr '\n' ' ') || true
[[ $icons == "Icon (32 x 32) Icon (64 x 64) " ]] || fail "the window's icons are '${icons:-none}'"

echo "== Closing the window"
"$wm_close" "$window" || fail "could not ask the window to close"
deadline=$((SECONDS + 30))
while running "$program_pid"; do
  ((SECONDS < deadline)) || fail "orvella is still running after its window was closed"
  sleep 0.2
done
status=0
wait "$program_pid" || status=$?
program_pid=""
if [[ $status -ne 0 ]]; then
  cat "$work/err.log" >&2
  fail "orvella exited with status $status after its window was closed"
fi

if [[ $installed_before == no ]]; then
  echo "== Removing the package"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q orvella >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get could not remove the package"; }
  for path in "$program" "$desktop" "$metainfo"; do
    [[ ! -e $path ]] || fail "$path is left behind after removal"
  done
fi
echo "PASS"
