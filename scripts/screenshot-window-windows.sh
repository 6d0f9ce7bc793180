#!/usr/bin/env bash
# Takes the picture of the Windows program's main window in docs/window-windows.png:
# installs the setup program into a fresh Wine prefix on a private Xvfb display,
# runs it over a copy of the sample photos and photographs the window. Builds nothing.
# Usage: scripts/screenshot-window-windows.sh [SETUP_EXE [WINDOW_PROBE_EXE [PHOTO_DIR]]]
# (defaults: the setup program and the probe in build-windows/, the sample photos
# beside this source tree)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} != --on-display ]]; then
  exec bash scripts/with-xvfb.sh bash "$0" --on-display "$@"
fi
shift

version=$(bash scripts/version.sh)
setup=$(realpath "${1:-build-windows/orvella-$version-setup.exe}")
PROBE=$(realpath "${2:-build-windows/bin/window_probe.exe}")
export PROBE
photos=$(realpath "${3:-tests/data/photos}")
output=$PWD/docs/window-windows.png
for file in "$setup" "$PROBE"; do
  [[ -f $file ]] || { echo "no $file; build it first (scripts/build-windows.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
export WINEPREFIX=$work/prefix
cleanup() {
  wine_prefix_stop
  rm -rf "$work"
}
trap cleanup EXIT
source scripts/window-driver.sh
source scripts/wine-driver.sh

wine_prefix_start
# No browser for the picture.
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d /bin/true /f >/dev/null 2>&1
wine "$setup" /S
folder="$WINEPREFIX/drive_c/Fotos"
mkdir -p "$folder"
cp "$photos"/*.jpg "$folder"/

wine 'C:\Program Files\Orvella\bin\orvella.exe' </dev/null >/dev/null 2>&1 &
main=$(wait_for_window Orvella)
click_only_button Orvella
choose_folder_in_dialog 'C:\Fotos' >/dev/null
close_box "Map Generated"
# Under Wine on Xvfb the area the closed box covered stays black until the window redraws.
wine "$PROBE" --redraw Orvella </dev/null >/dev/null 2>&1

save_steady_picture "$main" 0.3 "$output" "$work"
wine taskkill /im orvella.exe >/dev/null 2>&1 || true
echo "wrote $output"
