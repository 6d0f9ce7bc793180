#!/usr/bin/env bash
# Runs every test, in these stages:
# 1. The release pass: Orvella built with warnings as errors and its whole suite
#    (CMake preset "default": the window tests start their own Xvfb display, the page
#    tests Debian's Chromium, Firefox ESR and WebKitGTK).
# 2. The Debian packages of the commit, for Debian 12 and 13, made and tested with
#    Debian's own tools (scripts/debian-packages.sh: sbuild, each release's lintian, a
#    second build that must give the same bytes, autopkgtest, piuparts; results and
#    logs in build-packages/), in the background beside the sanitizer pass, since it
#    waits mostly for the archive; only piuparts needs root.
#    ORVELLA_SKIP_PACKAGES=1 (or the older ORVELLA_SKIP_REPRODUCIBLE=1) skips it.
# 3. The sanitizer pass: the suite again built with AddressSanitizer + UBSan (preset
#    "sanitize", the fuzz corpus replay included, the page tests in Chromium only);
#    ORVELLA_SKIP_SANITIZE=1 skips it.
# 4. The Windows build's tests under Wine (scripts/test-windows.sh);
#    ORVELLA_SKIP_WINDOWS=1 skips them.
# 5. The bare systems: the README's run and test commands on a bare Debian 12 and a
#    bare Debian 13 system side by side (scripts/test-in-root.sh), made and entered
#    without root (mmdebstrap in unshare mode; an ordinary user needs subordinate ids
#    in /etc/subuid), and the sample photos' page they write, and the installed
#    packages' page (but for its Leaflet script, built from Leaflet's source),
#    compared with this one's; ORVELLA_SKIP_ROOTS=1 skips them. Their tarballs are
#    made meanwhile.
# Caches are the invoking user's (~/.cache/orvella). Extra arguments go to each ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

skipped() { [[ ${!1:-0} == 1 ]]; }
cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella}
source scripts/jobs.sh
packages=1
if skipped ORVELLA_SKIP_PACKAGES || skipped ORVELLA_SKIP_REPRODUCIBLE; then packages=0; fi
((packages == 0)) || need_root "piuparts, in the Debian packages' stage" "skip it with ORVELLA_SKIP_PACKAGES=1"

groups=(build test)
skipped ORVELLA_SKIP_WINDOWS || groups+=(windows release)
skipped ORVELLA_SKIP_ROOTS || groups+=(roots)
((packages == 0)) || groups+=(packages)
bash scripts/install-deps.sh "${groups[@]}"
# Asked first, so that a missing permission stops the command before half an hour of
# other stages rather than after them.
skipped ORVELLA_SKIP_ROOTS || bash scripts/bare-root.sh check

# The bare systems of the last stage are made (or found in the cache) meanwhile:
# mmdebstrap waits mostly for the archive, while the builds here use the cores.
declare -A base_pid
if ! skipped ORVELLA_SKIP_ROOTS; then
  mkdir -p build-packages
  for release in bookworm trixie; do
    start_background "build-packages/$release-base.log" bash scripts/bare-root.sh base "$release"
    base_pid[$release]=$!
  done
fi

# ORVELLA_PAGE_ENGINES (e.g. "chromium") narrows the engines the page tests run in.
bash scripts/build.sh ${ORVELLA_PAGE_ENGINES:+"-DORVELLA_PAGE_ENGINES=$ORVELLA_PAGE_ENGINES"}
ctest --preset default "$@"

# The Debian packages' stage waits mostly for the archive and builds on one core a
# release, so it runs beside the sanitizer pass; not beside the release pass, whose
# page tests in WebKitGTK start less reliably on a machine this busy.
if ((packages)); then
  mkdir -p build-packages
  start_background build-packages/debian-packages.log bash scripts/debian-packages.sh
  packages_pid=$!
fi

if ! skipped ORVELLA_SKIP_SANITIZE; then
  echo "== the suite again under AddressSanitizer and UndefinedBehaviorSanitizer =="
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize --parallel "$(nproc)"
  ctest --preset sanitize "$@"
fi

if ((packages)); then
  echo "== the Debian packages: sbuild, lintian, reproducibility, autopkgtest, piuparts =="
  status=0
  wait "$packages_pid" || status=$?
  cat build-packages/debian-packages.log
  ((status == 0)) || { echo "test: the Debian packages' stage failed (above)" >&2; exit 1; }
fi

if ! skipped ORVELLA_SKIP_WINDOWS; then
  echo "== the Windows build's tests under Wine =="
  bash scripts/with-xvfb.sh bash scripts/test-windows.sh "$@"
fi

if ! skipped ORVELLA_SKIP_ROOTS; then
  echo "== the README's commands on a bare Debian 12 and a bare Debian 13 system, side by side =="
  for release in bookworm trixie; do
    if ! wait "${base_pid[$release]}"; then
      cat "build-packages/$release-base.log" >&2
      echo "test: could not make the bare $release system (above)" >&2
      exit 1
    fi
  done
  # Side by side: one system's package downloads and installs overlap the other's build.
  declare -A stage_pid
  for release in bookworm trixie; do
    start_background "build-packages/$release.log" bash scripts/test-in-root.sh "$release"
    stage_pid[$release]=$!
  done
  failed=()
  for release in bookworm trixie; do
    status=0
    wait "${stage_pid[$release]}" || status=$?
    echo "== the $release system's stage (build-packages/$release.log), exit status $status =="
    cat "build-packages/$release.log"
    ((status == 0)) || failed+=("$release")
  done
  if ((${#failed[@]})); then
    echo "test: the bare-system stage failed on: ${failed[*]}" >&2
    exit 1
  fi
  # Whichever Exiv2 and compiler the system has, the same photos give the same page.
  here=$(mktemp -d)
  cp tests/data/photos/*.jpg "$here/"
  build/tests/page/write_route_page "$here" --photos >/dev/null
  pages=(build-packages/sample-page-{bookworm,trixie}.html)
  for page in "${pages[@]}"; do
    if ! cmp "$here/travel_route.html" "$page"; then
      echo "test: $page, the page written for the sample photos there, differs from" \
        "this system's ($here/travel_route.html)" >&2
      exit 1
    fi
  done
  echo "the sample photos' page is the same, byte for byte, on this system, Debian 12 and Debian 13" \
    "(${#pages[@]} pages)"
  # The installed packages' pages, written through the window in autopkgtest. Their
  # Leaflet is built from its source (debian/rules), not npm's prebuilt bundle: the
  # rest of the page is this system's, byte for byte, and the rebuilt script is
  # Leaflet of the version package-lock.json pins, the same in both packages.
  if ((packages)); then
    leaflet=tests/package/leaflet_in_page.sh
    bash "$leaflet" without "$here/travel_route.html" >"$here/without-leaflet.html"
    pinned=$(node -p 'require("./package-lock.json").packages["node_modules/leaflet"].version')
    for release in bookworm trixie; do
      page=build-packages/installed-page-$release.html
      bash "$leaflet" without "$page" >"$here/$release-without-leaflet.html"
      if ! cmp "$here/without-leaflet.html" "$here/$release-without-leaflet.html"; then
        echo "test: $page, the $release package's page, differs from this system's" \
          "($here/travel_route.html) outside the Leaflet script" >&2
        exit 1
      fi
      version=$(bash "$leaflet" version "$page")
      [[ $version == "$pinned" ]] ||
        { echo "test: the Leaflet in $page is $version, not $pinned" >&2; exit 1; }
    done
    if ! cmp <(bash "$leaflet" script build-packages/installed-page-bookworm.html) \
      <(bash "$leaflet" script build-packages/installed-page-trixie.html); then
      echo "test: the Debian 12 and Debian 13 packages built Leaflet into different scripts" >&2
      exit 1
    fi
    echo "the installed packages' pages are this system's but for the Leaflet script, which is" \
      "Leaflet $pinned built from its source, the same in Debian 12 and Debian 13"
  fi
  rm -rf "$here"
fi
