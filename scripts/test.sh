#!/usr/bin/env bash
# Builds Orvella with warnings as errors and runs every test, under a private
# Xvfb display for the window tests and Debian's Chromium for the page tests;
# then builds once more with AddressSanitizer + UBSan and runs the suite again
# (the fuzz corpus replay included). ORVELLA_SKIP_SANITIZE=1 skips the second pass.
# Next the Debian package is built twice from the commit, in two folders, and must
# come out byte for byte the same (scripts/release.sh --check-deb-reproducible);
# ORVELLA_SKIP_REPRODUCIBLE=1 skips that.
# Then the Windows build's tests under Wine (scripts/test-windows.sh);
# ORVELLA_SKIP_WINDOWS=1 skips them. Last, the release pass once more on a bare
# Debian 12 and a bare Debian 13 system, each of which also builds its Debian package
# and installs it in another bare system (scripts/test-in-root.sh; needs root or sudo);
# ORVELLA_SKIP_ROOTS=1 skips them.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo -n)

groups=(build test)
[[ ${ORVELLA_SKIP_WINDOWS:-0} == 1 ]] || groups+=(windows release)
[[ ${ORVELLA_SKIP_ROOTS:-0} == 1 ]] || groups+=(roots)
bash scripts/install-deps.sh "${groups[@]}"

# The bare systems of the last stage are made (or found in the cache) meanwhile:
# debootstrap waits mostly for the archive, while the builds here use the cores.
if [[ ${ORVELLA_SKIP_ROOTS:-0} != 1 ]]; then
  mkdir -p build-packages
  declare -A base_pid
  for release in bookworm trixie; do
    "${as_root[@]}" bash scripts/bare-root.sh base "$release" >"build-packages/$release-base.log" 2>&1 &
    base_pid[$release]=$!
  done
fi

bash scripts/build.sh -DORVELLA_WERROR=ON
bash scripts/with-xvfb.sh ctest --test-dir build --output-on-failure --parallel 2 "$@"

if [[ "${ORVELLA_SKIP_REPRODUCIBLE:-0}" != 1 ]]; then
  echo "== the Debian package twice, from two folders: the same bytes =="
  bash scripts/release.sh --check-deb-reproducible
fi

if [[ "${ORVELLA_SKIP_SANITIZE:-0}" != 1 ]]; then
  echo "== the suite again under AddressSanitizer and UndefinedBehaviorSanitizer =="
  cmake --preset sanitize >/dev/null
  cmake --build build-sanitize --parallel "$(nproc)"
  # Tcl and Tk keep their allocations until exit by design; leaks are not what this pass hunts.
  # The package test installs what it builds system-wide, so it runs on the release build only.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    bash scripts/with-xvfb.sh ctest --test-dir build-sanitize --output-on-failure --parallel 2 \
    --label-exclude system-install "$@"
fi

if [[ "${ORVELLA_SKIP_WINDOWS:-0}" != 1 ]]; then
  echo "== the Windows build's tests under Wine =="
  bash scripts/with-xvfb.sh bash scripts/test-windows.sh "$@"
fi

if [[ "${ORVELLA_SKIP_ROOTS:-0}" != 1 ]]; then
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
    "${as_root[@]}" bash scripts/test-in-root.sh "$release" >"build-packages/$release.log" 2>&1 &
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
