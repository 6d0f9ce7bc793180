#!/usr/bin/env bash
# Makes the README's pictures of a written map page: runs Orvella on a copy of the
# sample photos under a private Xvfb display, clicking through the window as a user
# would, then photographs the page it wrote (docs/map-page.png) and a mock blog post
# that embeds it in an iframe (docs/embedded-map.png) in headless Chromium.
# Usage: scripts/screenshot-page.sh [PHOTO_FOLDER]   (default: tests/data/photos)
# Uses the program in ${ORVELLA_BUILD_DIR:-build}, building it first if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build_dir=${ORVELLA_BUILD_DIR:-build}

if [[ ${1:-} == --inside-xvfb ]]; then
  # Second half, under Xvfb: drive the window. $2 is the work folder.
  work=$2
  PATH="$work/bin:$PATH" "$build_dir/orvella" >"$work/orvella.log" 2>&1 &
  orvella=$!
  trap 'kill "$orvella" 2>/dev/null || true' EXIT

  source scripts/window-driver.sh
  main=$(wait_for_window Orvella) || { cat "$work/orvella.log" >&2; exit 1; }
  choose_folder_in_window "$main" "$work/photos"
  box=$(wait_for_window "Map Generated")
  xdotool mousemove --window "$box" 20 20 key Return
  exit 0
fi

photos=$(realpath "${1:-tests/data/photos}")
[[ -d $photos ]] || { echo "screenshot-page: no photo folder at $photos" >&2; exit 1; }
[[ -x $build_dir/orvella ]] || ORVELLA_BUILD_DIR=$build_dir bash scripts/build.sh >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$photos" "$work/photos"

# Orvella opens the page with xdg-open; this one only notes the address.
mkdir "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >"$work/opened"
EOF
chmod +x "$work/bin/xdg-open"

bash scripts/with-xvfb.sh bash "$0" --inside-xvfb "$work"

page=$work/photos/travel_route.html
[[ -f $page ]] || { echo "screenshot-page: Orvella wrote no page" >&2; exit 1; }
for _ in $(seq 1 50); do [[ -f $work/opened ]] && break; sleep 0.1; done
# The preview address on the loopback, or the page's file:// address where no
# loopback socket could be opened.
opened=$(cat "$work/opened" 2>/dev/null || true)
[[ $opened =~ ^http://127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}:[0-9]+/[0-9a-f]{32}/travel_route\.html$ ||
   $opened == "file://$(realpath "$page")" ]] ||
  { echo "screenshot-page: the browser was not asked to open $page (it got '$opened')" >&2; exit 1; }

# A blog post as a WordPress theme shows it, with the iframe from the help text
# pointing at the page (as uploaded in step 4, here beside it).
cat >"$work/photos/blog-post.html" <<'EOF'
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>A walk through Arezzo – My Travel Blog</title>
<style>
  body { margin: 0; font-family: Georgia, "DejaVu Serif", serif; color: #1e1e1e; background: #f9f9f7; }
  header { padding: 18px 40px; border-bottom: 1px solid #ddd; background: #fff;
           font-family: "DejaVu Sans", Helvetica, sans-serif; display: flex; justify-content: space-between; }
  header .site { font-weight: bold; font-size: 20px; }
  header nav { color: #555; font-size: 15px; }
  header nav span { margin-left: 22px; }
  main { max-width: 760px; margin: 0 auto; padding: 30px 20px; }
  h1 { font-size: 38px; margin: 0 0 6px; font-weight: normal; }
  .meta { color: #777; font-family: "DejaVu Sans", Helvetica, sans-serif; font-size: 14px; margin-bottom: 24px; }
  p { font-size: 18px; line-height: 1.6; }
</style>
</head>
<body>
<header><span class="site">My Travel Blog</span>
  <nav><span>Home</span><span>Journeys</span><span>About</span></nav></header>
<main>
  <h1>A walk through Arezzo</h1>
  <div class="meta">12 April 2025 · Tuscany</div>
  <p>We spent the morning wandering from the station up to the Piazza Grande and the
     cathedral. The map shows where each of our photos was taken, in the order we took them.</p>
  <iframe src="travel_route.html" width="100%" height="500" frameborder="0" style="border:0" allowfullscreen></iframe>
  <p>Next stop: Cortona.</p>
</main>
</body>
</html>
EOF

# Offline, the tile requests fail and the map area stays grey behind the route line.
shoot() {
  local out=$1 size=$2 url=$3
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/chromium" --hide-scrollbars --virtual-time-budget=5000 \
    --window-size="$size" --screenshot="$out" "$url" >"$work/chromium.log" 2>&1 ||
    { cat "$work/chromium.log" >&2; exit 1; }
  echo "wrote $out"
}
mkdir -p docs
shoot "$repo/docs/map-page.png" 1000,640 "file://$page"
shoot "$repo/docs/embedded-map.png" 1000,900 "file://$work/photos/blog-post.html"
