#!/usr/bin/env bash
# The README's two commands on a bare Debian system, as a new user's machine runs them:
#
#   test-in-root.sh RELEASE      (bookworm or trixie; as any user, without root)
#
# A fresh bare system of RELEASE (scripts/bare-root.sh run, thrown away after) gets a
# clone of the commit under test and runs, as a new user does, the run command until
# its window shows on a private Xvfb display of this machine and is closed from here,
# then the test command (the stages its table marks for the bare systems: the release
# pass, the page tests in Chromium; the other stages stay on this machine). Both
# install the system's own packages with scripts/install-deps.sh, so a package missing
# from its lists fails here. Last the
# system writes the map page of the sample photos, copied out as
# build-packages/sample-page-RELEASE.html for the test command to compare.
set -euo pipefail
cd "$(dirname "$0")/.."

release=${1:?usage: scripts/test-in-root.sh bookworm|trixie}
commit=$(git rev-parse HEAD)
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "test-in-root: note: uncommitted changes are not tested on the $release system;" \
    "it gets a clone of $commit" >&2
fi
wm_close=$PWD/build/tests/support/wm_close
[[ -x $wm_close ]] || { echo "test-in-root: $wm_close is missing: build the tree first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-$release-XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP
git clone -q --no-hardlinks "$PWD" "$work/orvella"
git -C "$work/orvella" checkout -q --detach "$commit"
mkdir "$work/out"

echo "== [$release system] a fresh bare system with a clone of $commit ($(date -u +%H:%M:%S))"
# The system shares this machine's network namespace, and with it the abstract
# socket of the Xvfb display: the window is looked for and closed from here, as a
# user would close it, and run.sh must then end without an error.
bash scripts/with-xvfb.sh bash -c '
  set -euo pipefail
  release=$1 work=$2 wm_close=$3
  bash scripts/bare-root.sh run "$release" "$work/orvella" "$work/out" /bin/bash -c "
    set -euo pipefail
    stage() { echo \"== [$release system] \$* (\$(date -u +%H:%M:%S))\"; }
    stage \"the README run command, to the window\"
    bash scripts/run.sh
    stage \"the README test command\"
    env -u DISPLAY ORVELLA_PAGE_ENGINES=chromium \$(bash scripts/test.sh --skips-on-bare-systems) \
      bash scripts/test.sh
    stage \"the page for the sample photos, to compare with the other systems\"
    mkdir /srv/sample-page
    cp tests/data/photos/*.jpg /srv/sample-page/
    build/tests/page/write_route_page /srv/sample-page --photos >/dev/null
    cp /srv/sample-page/travel_route.html /srv/out/sample-page.html
  " &
  system=$!
  window=""
  deadline=$((SECONDS + 1500))
  while [[ -z $window ]]; do
    kill -0 "$system" 2>/dev/null || { wait "$system" || true; echo "test-in-root: the $release system ended before the Orvella window appeared (above)" >&2; exit 1; }
    ((SECONDS < deadline)) || { echo "test-in-root: no Orvella window after 25 minutes" >&2; exit 1; }
    sleep 1
    window=$(xdotool search --onlyvisible --name "^Orvella\$" 2>/dev/null | head -n 1) || true
  done
  xwininfo -id "$window" | grep -q "Map State: IsViewable"
  echo "the Orvella window is mapped ($(xwininfo -id "$window" | awk "/Width:/ { w = \$2 } /Height:/ { h = \$2 } END { print w \"x\" h }"))"
  "$wm_close" "$window"
  wait "$system"
' system-check "$release" "$work" "$wm_close"

mkdir -p build-packages
cp "$work/out/sample-page.html" "build-packages/sample-page-$release.html"
echo "== [$release system] done ($(date -u +%H:%M:%S))"
