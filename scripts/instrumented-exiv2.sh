#!/usr/bin/env bash
# Builds Exiv2 from Debian's own source package with ASan, UBSan and libFuzzer
# coverage, once, into a cache outside the tree keyed by the source version and
# this script; prints the install prefix (pkg-config files in PREFIX/lib/pkgconfig).
#
#   instrumented-exiv2.sh [RELEASE]
#
# RELEASE (default: this machine's) is the Debian release whose source package is
# built, so that a bookworm machine can also fuzz against trixie's Exiv2 0.28.
# ORVELLA_FUZZ_JOBS (default 1) sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

release_args=()
if [[ -n ${1:-} ]]; then release_args=(--release "$1"); fi
jobs=${ORVELLA_FUZZ_JOBS:-1}
version=$(bash scripts/fetch-debian-source.sh "${release_args[@]}" --versions exiv2 | awk '{ print $2 }')
key="$version-$(sha256sum scripts/instrumented-exiv2.sh | cut -c1-12)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/orvella/exiv2-fuzz/$key"
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined"

mkdir -p "$cache"
# Two fuzz runs may start together; the second waits for the first one's build.
exec 9>"$cache.lock"
flock 9

if [[ ! -f "$cache/prefix/.built" ]]; then
  echo "Building an instrumented Exiv2 $version into $cache" >&2
  rm -rf "$cache/build" "$cache/prefix"
  read -r _ _ dir < <(bash scripts/fetch-debian-source.sh "${release_args[@]}" "$cache/source" exiv2)
  [[ -n ${dir:-} && -d $dir ]] || { echo "$0: no Exiv2 $version source to build" >&2; exit 1; }
  # Exiv2 0.28 reads ~/.exiv2 through inih; the reader never needs that file, so the
  # build goes without it where inih is not installed. Brotli (0.28's JPEG XL boxes)
  # likewise only where it is installed.
  optional=(-DEXIV2_ENABLE_INIH=OFF -DEXIV2_ENABLE_BROTLI=OFF)
  if pkg-config --exists INIReader 2>/dev/null; then optional[0]=-DEXIV2_ENABLE_INIH=ON; fi
  if pkg-config --exists libbrotlidec 2>/dev/null; then optional[1]=-DEXIV2_ENABLE_BROTLI=ON; fi
  # Debian's feature set, without the programs, samples and translations.
  cmake -S "$dir" -B "$cache/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="-g $sanitizers -fsanitize=fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS="-g $sanitizers -fsanitize=fuzzer-no-link -Wno-deprecated-declarations" \
    -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" \
    -DCMAKE_INSTALL_PREFIX="$cache/prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=ON -DEXIV2_ENABLE_BMFF=ON -DEXIV2_ENABLE_VIDEO=ON "${optional[@]}" \
    -DEXIV2_ENABLE_NLS=OFF -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF \
    -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_BUILD_FUZZ_TESTS=OFF -DEXIV2_BUILD_DOC=OFF >&2
  cmake --build "$cache/build" --parallel "$jobs" >&2
  cmake --install "$cache/build" >&2
  touch "$cache/prefix/.built"
fi
echo "$cache/prefix"
