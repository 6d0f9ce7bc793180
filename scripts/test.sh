#!/usr/bin/env bash
# Builds Orvella with warnings as errors and runs every test (CMake presets
# "default": the window tests start their own Xvfb display, the page tests Debian's
# Chromium); then builds once more with AddressSanitizer + UBSan and runs the suite
# again (preset "sanitize", the fuzz corpus replay included). ORVELLA_SKIP_SANITIZE=1
# skips the second pass.
# Meanwhile, from the start, the Debian packages of the commit are made and tested
# with Debian's own tools, for Debian 12 and 13 (scripts/debian-packages.sh: sbuild,
# lintian, a second build that must give the same bytes, autopkgtest, piuparts; its
# results and logs in build-packages/); ORVELLA_SKIP_PACKAGES=1 (or the older
# ORVELLA_SKIP_REPRODUCIBLE=1) skips that.
# Then the Windows build's tests under Wine (scripts/test-windows.sh);
# ORVELLA_SKIP_WINDOWS=1 skips them. Last, the release pass once more on a bare
# Debian 12 and a bare Debian 13 system, each of which also builds its Debian package
# and installs it in another bare system (scripts/test-in-root.sh); only this stage
# runs as root (chroot and mounts), through passwordless sudo for another user, and
# ORVELLA_SKIP_ROOTS=1 skips it. Caches are the invoking user's (~/.cache/orvella).
# Extra arguments go to each ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

skipped() { [[ ${!1:-0} == 1 ]]; }
cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella}
source scripts/jobs.sh
# Asked first, so that a missing permission stops the command before half an hour of
# other stages rather than after them.
skipped ORVELLA_SKIP_ROOTS || need_root "the bare-system stage (chroot and mounts)" "skip it with ORVELLA_SKIP_ROOTS=1"
packages=1
if skipped ORVELLA_SKIP_PACKAGES || skipped ORVELLA_SKIP_REPRODUCIBLE; then packages=0; fi
((packages == 0)) || need_root "piuparts, in the Debian packages' stage" "skip it with ORVELLA_SKIP_PACKAGES=1"

groups=(build test)
skipped ORVELLA_SKIP_WINDOWS || groups+=(windows release)
skipped ORVELLA_SKIP_ROOTS || groups+=(roots)
((packages == 0)) || groups+=(packages)
bash scripts/install-deps.sh "${groups[@]}"

# The Debian packages' stage waits mostly for the archive and builds on one core a
# release, so it runs beside the builds and tests here.
if ((packages)); then
  mkdir -p build-packages
  start_background build-packages/debian-packages.log bash scripts/debian-packages.sh
  packages_pid=$!
fi

# The bare systems of the last stage are made (or found in the cache) meanwhile:
# debootstrap waits mostly for the archive, while the builds here use the cores.
declare -A base_pid
if ! skipped ORVELLA_SKIP_ROOTS; then
  mkdir -p build-packages
  for release in bookworm trixie; do
    start_background "build-packages/$release-base.log" "${as_root[@]}" bash scripts/bare-root.sh base "$release"
    base_pid[$release]=$!
  done
fi

# ORVELLA_PAGE_ENGINES (e.g. "chromium") narrows the engines the page tests run in.
bash scripts/build.sh ${ORVELLA_PAGE_ENGINES:+"-DORVELLA_PAGE_ENGINES=$ORVELLA_PAGE_ENGINES"}
ctest --preset default "$@"

if ((packages)); then
  echo "== the Debian packages: sbuild, lintian, reproducibility, autopkgtest, piuparts =="
  status=0
  wait "$packages_pid" || status=$?
  cat build-packages/debian-packages.log
  ((status == 0)) || { echo "test: the Debian packages' stage failed (above)" >&2; exit 1; }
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
  echo "== the release pass on a bare Debian 12 and a bare Debian 13 system, side by side =="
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
    start_background "build-packages/$release.log" "${as_root[@]}" bash scripts/test-in-root.sh "$release"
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
