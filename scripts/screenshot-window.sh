#!/usr/bin/env bash
# Takes the picture of the main window in docs/window.png: starts Orvella on a
# private Xvfb display, runs it over a copy of the sample photos (so the console
# shows its lines and the bar is full) and photographs the window. Builds nothing.
# Usage: scripts/screenshot-window.sh [ORVELLA [PHOTO_DIR]]
# (defaults: build/orvella and the sample photos beside this source tree)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} != --on-display ]]; then
  exec bash scripts/with-xvfb.sh bash "$0" --on-display "$@"
fi
shift

orvella=$(realpath "${1:-build/orvella}")
photos=$(realpath "${2:-tests/data/photos}")
output=$PWD/docs/window.png
[[ -x $orvella ]] || { echo "no program at $orvella; build it first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
orvella_pid=""
cleanup() {
  [[ -z $orvella_pid ]] || kill "$orvella_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source scripts/window-driver.sh

folder="$work/photos"
mkdir -p "$folder" "$work/bin"
cp "$photos"/*.jpg "$folder"/
# No browser for the picture: a launcher that does nothing.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# Started inside the folder, the directory dialog opens there and one Return accepts it.
(cd "$folder" && PATH="$work/bin:$PATH" exec "$orvella") &
orvella_pid=$!

main=$(wait_for_window Orvella)
choose_folder_in_window "$main" "$folder"
box=$(wait_for_window "Map Generated")
xdotool mousemove --window "$box" 4 4
xdotool key Return
while xwininfo -id "$box" 2>/dev/null | grep -q 'Map State: IsViewable'; do sleep 0.1; done

save_steady_picture "$main" 0.2 "$output" "$work"
echo "wrote $output"
