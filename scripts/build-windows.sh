#!/usr/bin/env bash
# Builds Orvella for 64-bit Windows on Debian: Leaflet, the cross-built libraries
# (built once into a cache, see build-windows-deps.sh), then the program, its tests
# and its setup program with the CMake preset "windows" into build-windows/, the
# build the test command tests (scripts/test-windows.sh). Prints the setup program's
# path. ORVELLA_WINDOWS_PRESET=windows-release makes the same build without the tests
# in build-windows-release/, as a release does. Extra arguments go to CMake's
# configure step. The Debian packages come first: scripts/install-deps.sh build windows.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${ORVELLA_WINDOWS_PRESET:-windows}
bash scripts/node-modules.sh
ORVELLA_WINDOWS_DEPS=$(bash scripts/build-windows-deps.sh)
export ORVELLA_WINDOWS_DEPS
cmake --preset "$preset" "$@"
cmake --build --preset "$preset" --parallel "${ORVELLA_JOBS:-2}"

setup=build-$preset/orvella-$(bash scripts/version.sh)-setup.exe
[[ -f $setup ]] || { echo "build-windows: no $setup was made" >&2; exit 1; }
echo "$PWD/$setup"
