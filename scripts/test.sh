#!/usr/bin/env bash
# Runs every test, in these stages:
# 1. The release pass: Orvella built with warnings as errors and its whole suite
#    (CMake preset "default": the window tests start their own Xvfb display, the page
#    tests Debian's Chromium, Firefox ESR and WebKitGTK).
# 2. The Debian package built twice from the commit, in two folders, byte for byte
#    the same (scripts/release.sh --check-deb-reproducible);
#    ORVELLA_SKIP_REPRODUCIBLE=1 skips it.
# 3. The sanitizer pass: the suite again built with AddressSanitizer + UBSan (preset
#    "sanitize", the fuzz corpus replay included); ORVELLA_SKIP_SANITIZE=1 skips it.
# 4. The Windows build's tests under Wine (scripts/test-windows.sh);
#    ORVELLA_SKIP_WINDOWS=1 skips them.
# 5. The bare systems: the README's run and test commands on a bare Debian 12 and a
#    bare Debian 13 system side by side (scripts/test-in-root.sh), made and entered
#    without root (mmdebstrap in unshare mode; an ordinary user needs subordinate ids
#    in /etc/subuid), and the sample photos' page they write compared with this one's;
#    ORVELLA_SKIP_ROOTS=1 skips them. Their tarballs are made meanwhile.
# Caches are the invoking user's (~/.cache/orvella). Extra arguments go to each ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

skipped() { [[ ${!1:-0} == 1 ]]; }
cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella}
source scripts/jobs.sh

groups=(build test)
skipped ORVELLA_SKIP_WINDOWS || groups+=(windows release)
skipped ORVELLA_SKIP_ROOTS || groups+=(roots)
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

if ! skipped ORVELLA_SKIP_REPRODUCIBLE; then
  echo "== the Debian package twice, from two folders: the same bytes =="
  bash scripts/release.sh --check-deb-reproducible
fi

if ! skipped ORVELLA_SKIP_SANITIZE; then
  echo "== the suite again under AddressSanitizer and UndefinedBehaviorSanitizer =="
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize --parallel "$(nproc)"
  ctest --preset sanitize "$@"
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
  for release in bookworm trixie; do
    if ! cmp "$here/travel_route.html" "build-packages/sample-page-$release.html"; then
      echo "test: the $release system writes a different page for the sample photos" \
        "(build-packages/sample-page-$release.html) than this one ($here/travel_route.html)" >&2
      exit 1
    fi
  done
  echo "the sample photos' page is the same, byte for byte, on this system, Debian 12 and Debian 13"
  rm -rf "$here"
fi
