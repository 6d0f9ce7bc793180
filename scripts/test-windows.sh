#!/usr/bin/env bash
# Cross-builds Orvella for Windows into build-windows/ (scripts/build-windows.sh: the
# build a release ships, with its tests) and runs the tests under Wine: a fresh Wine
# prefix outside the repo, one wineserver kept running for all of them, and the
# private Xvfb display of scripts/with-xvfb.sh.
# Libraries not yet in the cache are built from this commit's source archive alone
# (scripts/release.sh --windows-libraries-from-source).
# Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

started=$SECONDS
# On a machine without them, the libraries are built the way a user of a release
# rebuilds them: from this commit's source archive alone, with no network.
deps=$(bash scripts/release.sh --windows-libraries-from-source)
echo "== Windows libraries ready in $((SECONDS - started)) s: $deps =="

# The build a release ships, with its tests (scripts/build-windows.sh, preset "windows").
bash scripts/build-windows.sh
echo "== Windows build done at $((SECONDS - started)) s =="

export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/orvella-wine.XXXXXX")
export WINEDEBUG=-all WINEARCH=win64 LANG=C.UTF-8
cleanup() {
  wineserver -k 2>/dev/null || true
  # The server writes the registry into the prefix as it exits.
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# Persistent before the first Wine program, which would start a short-lived one.
wineserver -p
wineboot -i >/dev/null 2>&1
# Wine's background services start now, not inside a test whose output pipe they would keep open.
wine cmd /c exit </dev/null >/dev/null 2>&1
WINEPATH=$(winepath -w "$repo/build-windows/bin")
export WINEPATH
echo "== Wine prefix ready at $((SECONDS - started)) s =="

ctest --preset windows "$@"
echo "== Windows tests done at $((SECONDS - started)) s =="
