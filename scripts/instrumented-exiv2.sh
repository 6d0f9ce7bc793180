#!/usr/bin/env bash
# Builds Exiv2 from Debian's own source package with ASan, UBSan and libFuzzer
# coverage, once, into a cache outside the tree keyed by the source version and
# this script; prints the install prefix (pkg-config files in PREFIX/lib/pkgconfig).
# ORVELLA_FUZZ_JOBS (default 1) sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ORVELLA_FUZZ_JOBS:-1}
version=$(bash scripts/fetch-debian-source.sh --versions exiv2 | awk '{ print $2 }')
key="$version-$(sha256sum scripts/instrumented-exiv2.sh | cut -c1-12)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/orvella/exiv2-fuzz/$key"
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined"

if [[ ! -f "$cache/prefix/.built" ]]; then
  echo "Building an instrumented Exiv2 $version into $cache" >&2
  rm -rf "$cache/build" "$cache/prefix"
  read -r _ _ dir < <(bash scripts/fetch-debian-source.sh "$cache/source" exiv2)
  # Debian's feature set, without the programs, samples and translations.
  cmake -S "$dir" -B "$cache/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="-g $sanitizers -fsanitize=fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS="-g $sanitizers -fsanitize=fuzzer-no-link -Wno-deprecated-declarations" \
    -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" \
    -DCMAKE_INSTALL_PREFIX="$cache/prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=ON -DEXIV2_ENABLE_BMFF=ON -DEXIV2_ENABLE_VIDEO=ON \
    -DEXIV2_ENABLE_NLS=OFF -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF \
    -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_BUILD_DOC=OFF >&2
  cmake --build "$cache/build" --parallel "$jobs" >&2
  cmake --install "$cache/build" >&2
  touch "$cache/prefix/.built"
fi
echo "$cache/prefix"
