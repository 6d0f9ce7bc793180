#!/usr/bin/env bash
# Builds Orvella for 64-bit Windows on Debian, from nothing: the packages, Leaflet,
# the cross-built libraries (built once into a cache, see build-windows-deps.sh),
# then the program and its setup program in build-windows/. Prints the setup
# program's path. Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build test windows
bash scripts/node-modules.sh

deps=$(bash scripts/build-windows-deps.sh)
build_dir=${ORVELLA_WINDOWS_BUILD_DIR:-build-windows}
# The test stage's build type and emulator: one tree serves both, and GCC 12 at -O3
# reports -Wrestrict in libstdc++'s string code where there is no overlap.
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DORVELLA_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE="${ORVELLA_BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-emulator.sh" "$@"
cmake --build "$build_dir" --parallel 2

version=$(sed -nE 's/^project\(orvella VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
setup="$build_dir/orvella-$version-setup.exe"
[[ -f $setup ]] || { echo "build-windows: no $setup was made" >&2; exit 1; }
echo "$setup"
