#!/usr/bin/env bash
# Runs the benchmarks and prints one table: reading per photo (JPEG, then PNG) against the floor
# and exiftool, a full run in the window against its floor, assembly + page for
# 10^3 to 10^6 points, the time until a 10^5-point page has drawn from file:// and
# from the program's loopback server, and the loopback transfer of a 10^6-point page.
#   scripts/bench.sh [PHOTOS]   (default 10000 photos)
set -euo pipefail
cd "$(dirname "$0")/.."
photos=${1:-10000}

bash scripts/install-deps.sh build test extra >&2
bash scripts/node-modules.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --parallel "$(nproc)" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem:/ {print $2}') GB"
echo
echo "## Reading $photos photos (median of 3 runs)"
./build-bench/bench/make_photo_folder "$work/photos" "$photos" 0.1
./build-bench/bench/read_benchmark "$work/photos" 3

echo
echo "## Reading $photos PNGs with a zTXt raw profile (median of 3 runs)"
./build-bench/bench/make_photo_folder "$work/png" "$photos" 0.1 png
./build-bench/bench/read_benchmark "$work/png" 3

if [[ -x build-bench/bench/window_benchmark ]]; then
  echo
  echo "## A full run in the window, $photos photos"
  bash scripts/with-xvfb.sh ./build-bench/bench/window_benchmark "$work/photos"
fi

echo
echo "## Reading a PNG whose EXIF chunk claims 300 MB or 2 GB (sparse files)"
./build-bench/bench/huge_metadata_benchmark "$work/huge"

echo
echo "## Route assembly + page writing"
printf 'points\ttime\tof which assembly\tits processor time\tpeak memory\tpage size\n'
mkdir -p "$work/pages"
for n in 1000 10000 100000 1000000; do
  ./build-bench/bench/page_benchmark "$n" "$work/pages"
done

# Serves a page through the program's preview server; the address goes to $served.
serve() {
  coproc SERVER { ./build-bench/bench/serve_page "$1"; }
  read -r served <&"${SERVER[0]}"
}
stop_serving() {
  local pid=$SERVER_PID fd=${SERVER[1]}
  exec {fd}>&-
  wait "$pid"
}

echo
echo "## Drawing a 10^5-point page in headless Chromium, from file:// and from loopback"
./build-bench/bench/page_benchmark 100000 "$work/pages" >/dev/null
serve "$work/pages/travel_route.html"
node bench/page_draw.mjs "$work/pages/travel_route.html" 5 "$served"
stop_serving

echo
echo "## Transferring the 10^6-point page over loopback"
./build-bench/bench/page_benchmark 1000000 "$work/pages" >/dev/null
serve "$work/pages/travel_route.html"
node bench/page_transfer.mjs "$served" "$(stat -c %s "$work/pages/travel_route.html")" 5
stop_serving
