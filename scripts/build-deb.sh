#!/usr/bin/env bash
# Builds the Debian package of this tree for the system it runs on, as a release
# does, and copies it into OUT_DIR; prints the package's path.
#
#   build-deb.sh OUT_DIR
#
# Reproducible: the package's bytes depend on the source and the system's packages
# only, not on the folder it is built in or the time. Every time inside it is
# SOURCE_DATE_EPOCH (from the environment, else the time of the last commit), the
# build folders are mapped away in the compiled program, and the build has no
# benchmarks or tests: the CMake preset "deb", built in build-deb/. The compiler
# gets Debian's hardening flags, and the package must pass lintian. The Debian
# packages it needs come first: scripts/install-deps.sh build release.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:?usage: scripts/build-deb.sh OUT_DIR}
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "build-deb: SOURCE_DATE_EPOCH is not set and $PWD is no git checkout to take it from" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

bash scripts/node-modules.sh

# The compiler and linker flags Debian builds its own packages with, every hardening
# feature on (stack protector, fortified functions, read-only relocations bound at
# start), as lintian expects of a package.
buildflag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cxxflags="$(buildflag CPPFLAGS) $(buildflag CXXFLAGS)"
ldflags=$(buildflag LDFLAGS)

build_dir=build-deb
rm -rf "$build_dir"
cmake --preset deb -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >&2
cmake --build --preset deb --parallel "${ORVELLA_JOBS:-2}" >&2
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$build_dir/package" >"$build_dir/cpack.log" 2>&1; then
  cat "$build_dir/cpack.log" >&2
  echo "build-deb: cpack failed (its output is above, and in $build_dir/cpack.log)" >&2
  exit 1
fi
debs=("$build_dir"/package/orvella_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] ||
  { echo "build-deb: expected one package in $build_dir/package, found: ${debs[*]}" >&2; exit 1; }
# Debian's own checks of a package, by this release's lintian: an error or a warning
# stops the build (the notes it prints as I: are shown, not fatal).
echo "build-deb: lintian $(lintian --version | awk '{ print $2 }') on $(basename "${debs[0]}")" >&2
lintian --fail-on error,warning --display-info "${debs[0]}" >&2 ||
  { echo "build-deb: lintian finds errors or warnings in $(basename "${debs[0]}") (above)" >&2; exit 1; }
mkdir -p "$out"
cp "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
