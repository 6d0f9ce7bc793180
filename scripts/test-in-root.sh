#!/usr/bin/env bash
# The Linux release pass on a bare Debian system, as a new user's machine runs it:
#
#   test-in-root.sh RELEASE      (bookworm or trixie; as root)
#
# 1. A fresh copy of the cached bare root (scripts/bare-root.sh) gets a fresh clone
#    of the commit under test and runs the README's two commands in it, as a new user
#    does: first the run command, until its window shows on the host's Xvfb and is
#    closed, then the test command (its release pass; the sanitizer pass and the
#    Windows stage stay on the host). Both install the system's own packages with
#    scripts/install-deps.sh, so a package missing from its lists fails here.
# 2. The root writes the map page for the sample photos and builds the Debian
#    package as a release does (scripts/build-deb.sh, which also runs this release's
#    lintian on it); both are copied out into ${ORVELLA_PACKAGE_OUT:-build-packages}/
#    (the page as sample-page-RELEASE.html, which the test command compares).
# 3. piuparts installs, removes and purges that package on a copy of the bare root
#    and finds nothing left behind (its log: build-packages/piuparts-RELEASE.log).
#    Meanwhile another fresh copy installs it with apt-get as a user would
#    (tests/package/apt_install_test.sh), and the program is started there from its
#    menu entry and its window checked from the host
#    (tests/package/installed_window_test.sh).
# All roots are unmounted and removed at the end, also when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

release=${1:?usage: scripts/test-in-root.sh bookworm|trixie}
commit=$(git rev-parse HEAD)
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "test-in-root: note: uncommitted changes are not tested in the $release root;" \
    "it gets a clone of $commit" >&2
fi

[[ $(id -u) -eq 0 ]] || { echo "test-in-root: needs root (chroot, mounts, piuparts): run it with sudo" >&2; exit 1; }
# The invoking user's cache also under sudo (bare-root.sh decides; its first copy
# makes the runs' folder, as that user's).
cache=$(bash scripts/bare-root.sh cache)
runs=$cache/root-runs
build_root=$runs/$release-build-$$
install_root=$runs/$release-install-$$
out=$repo/${ORVELLA_PACKAGE_OUT:-build-packages}

piuparts_pid=""
cleanup() {
  # piuparts removes its own chroot when it is stopped.
  if [[ -n $piuparts_pid ]]; then
    kill "$piuparts_pid" 2>/dev/null || true
    wait "$piuparts_pid" 2>/dev/null || true
  fi
  bash scripts/bare-root.sh remove "$build_root" || true
  bash scripts/bare-root.sh remove "$install_root" || true
}
trap cleanup EXIT
# A signal ends the run at once; bare-root.sh unmounts on its own way out.
trap 'exit 130' INT TERM HUP

stage() { echo "== [$release root] $* ($(date -u +%H:%M:%S))"; }

stage "a fresh bare root with a clone of $commit"
bash scripts/bare-root.sh copy "$release" "$build_root"
git clone -q --no-hardlinks "$repo" "$build_root/srv/orvella"
git -C "$build_root/srv/orvella" checkout -q --detach "$commit"

stage "the README's run command, to the window"
# The system gets the host's X display: Xvfb also listens on an abstract socket,
# which a chroot shares. The window is looked for and closed from the host, as a
# user would close it; run.sh must then end without an error.
wm_close=$repo/build/tests/support/wm_close
[[ -x $wm_close ]] || { echo "test-in-root: $wm_close is missing: build the tree first (scripts/build.sh)" >&2; exit 1; }
bash scripts/with-xvfb.sh bash -c '
  set -euo pipefail
  root=$1 wm_close=$2 log=$3
  bash scripts/bare-root.sh run "$root" /usr/bin/env DISPLAY="$DISPLAY" /bin/bash -c \
    "cd /srv/orvella && bash scripts/run.sh" >"$log" 2>&1 &
  run=$!
  window=""
  deadline=$((SECONDS + 1500))
  while [[ -z $window ]]; do
    if ! kill -0 "$run" 2>/dev/null; then
      tail -n 40 "$log" >&2
      echo "test-in-root: scripts/run.sh ended before the Orvella window appeared (log above)" >&2
      exit 1
    fi
    ((SECONDS < deadline)) || { tail -n 40 "$log" >&2; echo "test-in-root: no Orvella window after 25 minutes" >&2; exit 1; }
    sleep 1
    window=$(xdotool search --onlyvisible --name "^Orvella\$" 2>/dev/null | head -n 1) || true
  done
  xwininfo -id "$window" | grep -q "Map State: IsViewable"
  echo "the Orvella window is mapped ($(xwininfo -id "$window" | awk "/Width:/ { w = \$2 } /Height:/ { h = \$2 } END { print w \"x\" h }"))"
  "$wm_close" "$window"
  wait "$run" || { tail -n 40 "$log" >&2; echo "test-in-root: scripts/run.sh failed after its window was closed" >&2; exit 1; }
' run-check "$build_root" "$wm_close" "$runs/$release-run-$$.log"
rm -f "$runs/$release-run-$$.log"

stage "the README's test command"
bash scripts/bare-root.sh run "$build_root" /bin/bash -c \
  'cd /srv/orvella && ORVELLA_PAGE_ENGINES=chromium ORVELLA_SKIP_SANITIZE=1 ORVELLA_SKIP_WINDOWS=1 ORVELLA_SKIP_ROOTS=1 ORVELLA_SKIP_REPRODUCIBLE=1 bash scripts/test.sh'

stage "the page for the sample photos, to compare with the other systems"
bash scripts/bare-root.sh run "$build_root" /bin/bash -c \
  'rm -rf /srv/sample-page && mkdir /srv/sample-page && cp /srv/orvella/tests/data/photos/*.jpg /srv/sample-page/ &&
   /srv/orvella/build/tests/page/write_route_page /srv/sample-page --photos >/dev/null'
mkdir -p "$out"
cp "$build_root/srv/sample-page/travel_route.html" "$out/sample-page-$release.html"

stage "the Debian package, as a release builds it, and this release's lintian on it"
bash scripts/bare-root.sh run "$build_root" /bin/bash -c \
  'cd /srv/orvella && bash scripts/install-deps.sh build release >/dev/null && rm -rf /srv/package && bash scripts/build-deb.sh /srv/package >/dev/null'
debs=("$build_root"/srv/package/orvella_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "test-in-root: expected one package, found: ${debs[*]}" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/orvella_*+"${debs[0]##*+}"
cp "${debs[0]}" "$out/"
deb=$out/$(basename "${debs[0]}")
echo "$(basename "$deb")"
bash scripts/bare-root.sh remove "$build_root"

stage "piuparts: install, remove and purge on a bare $release system (in the background)"
# The host's piuparts tests both releases: it copies the cached root itself and takes
# the archive apt uses here. On Debian 13, debconf (run by apt before it unpacks)
# leaves behind the empty folder it extracts the libraries' templates into, which
# Debian 12's piuparts does not know yet: it is not counted as left behind.
piuparts_log=$out/piuparts-$release.log
piuparts --existing-chroot "$(bash scripts/bare-root.sh base "$release")" --distribution "$release" \
  --mirror "$(bash scripts/bare-root.sh archive)" --no-upgrade-test --tmpdir "$runs" \
  --ignore=/var/cache/debconf/tmp.ci/ --log-file "$piuparts_log" "$deb" >/dev/null 2>&1 &
piuparts_pid=$!
piuparts_start=$SECONDS

stage "installing the package with apt-get in another bare root"
bash scripts/bare-root.sh copy "$release" "$install_root"
cp "$deb" tests/package/apt_install_test.sh "$install_root/srv/"
bash scripts/bare-root.sh run "$install_root" /bin/bash /srv/apt_install_test.sh "/srv/$(basename "$deb")"

stage "the installed program, started from its menu entry"
bash scripts/with-xvfb.sh bash tests/package/installed_window_test.sh "$install_root" "$wm_close"

stage "waiting for piuparts"
status=0
wait "$piuparts_pid" || status=$?
piuparts_pid=""
if ((status != 0)); then
  grep -E -A 8 ' (ERROR|FAIL):' "$piuparts_log" | head -n 40 >&2 || true
  tail -n 40 "$piuparts_log" >&2
  echo "test-in-root: piuparts fails $(basename "$deb") (above; the whole log is $piuparts_log)" >&2
  exit 1
fi
grep -E ' INFO: PASS:' "$piuparts_log" | sed 's/^[0-9.ms]* INFO: /piuparts: /'
echo "piuparts took $((SECONDS - piuparts_start)) s"
stage "done"
