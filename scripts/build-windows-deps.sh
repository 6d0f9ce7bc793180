#!/usr/bin/env bash
# Cross-builds the Windows libraries Orvella links (Tcl/Tk, Exiv2, GoogleTest) from
# Debian's own sources, once, into a cache outside the repo; prints the prefix.
#
# The cache folder is keyed by the source versions, the compilers' and zlib's package
# versions, this script and the toolchain file; `.complete` is written last, so an
# interrupted build is started again. Logs go to stderr, the prefix to stdout.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella}
jobs=${ORVELLA_JOBS:-2}
host=x86_64-w64-mingw32
zlib_a=/usr/$host/lib/libz.a

log() { echo "build-windows-deps: $*" >&2; }

for tool in $host-gcc-posix $host-g++-posix $host-windres cmake make; do
  command -v "$tool" >/dev/null || { log "$tool is missing: run scripts/install-deps.sh"; exit 1; }
done
[[ -f $zlib_a ]] || { log "$zlib_a is missing: run scripts/install-deps.sh"; exit 1; }
[[ -f /usr/src/googletest/CMakeLists.txt ]] || { log "/usr/src/googletest is missing"; exit 1; }

versions=$(bash "$repo/scripts/fetch-debian-source.sh" --versions tcl8.6 tk8.6 exiv2)
packages=$(dpkg-query -W -f='${Package} ${Version}\n' googletest libz-mingw-w64-dev \
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix)
key=$({ echo "$versions"; echo "$packages"; cat "$0" "$toolchain"; } | sha256sum | cut -c1-16)
prefix=$cache/windows-deps-$key

mkdir -p "$cache"
# Two builds at once (the test command and the installer script) wait for each other.
exec 9>"$prefix.lock"
flock 9

if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

log "building into $prefix (about 10 minutes on 2 cores)"
work=$prefix.build
rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work"
started=$SECONDS

sources=$(bash "$repo/scripts/fetch-debian-source.sh" "$cache/sources" tcl8.6 tk8.6 exiv2)
source_dir() { awk -v p="$1" '$1 == p { print $3 }' <<<"$sources"; }
tcl_src=$(source_dir tcl8.6)
tk_src=$(source_dir tk8.6)
exiv2_src=$(source_dir exiv2)

cross_env=(CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib RC=$host-windres
           LDFLAGS="-static-libgcc")

log "Tcl from $tcl_src"
mkdir -p "$work/tcl"
(
  cd "$work/tcl"
  env "${cross_env[@]}" "$tcl_src/win/configure" --host=$host --prefix="$prefix" \
    --enable-64bit --enable-threads >&2
  # Debian's zlib instead of the prebuilt zlib1.dll that ships in Tcl's tarball.
  sed -i "s|^LIBS\([[:space:]]*\)=\(.*\)\$(shell \$(CYGPATH) '[^']*')|LIBS\1=\2$zlib_a|" Makefile
  grep -q "^LIBS.*$zlib_a" Makefile || { echo "Tcl's Makefile has no zlib line to replace" >&2; exit 1; }
  make -j"$jobs" ZLIB_DLL_FILE= >&2
  make install ZLIB_DLL_FILE= >&2
) 
log "Tcl done at $((SECONDS - started)) s"

log "Tk from $tk_src"
mkdir -p "$work/tk"
(
  cd "$work/tk"
  env "${cross_env[@]}" "$tk_src/win/configure" --host=$host --prefix="$prefix" \
    --enable-64bit --enable-threads --with-tcl="$prefix/lib" >&2
  make -j"$jobs" >&2
  make install >&2
)
log "Tk done at $((SECONDS - started)) s"

cmake_cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX="$prefix")

log "Exiv2 from $exiv2_src"
cmake -S "$exiv2_src" -B "$work/exiv2" "${cmake_cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DEXIV2_ENABLE_XMP=OFF -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_NLS=OFF \
  -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF \
  -DZLIB_LIBRARY="$zlib_a" -DZLIB_INCLUDE_DIR=/usr/$host/include >&2
cmake --build "$work/exiv2" --parallel "$jobs" >&2
cmake --install "$work/exiv2" >&2
log "Exiv2 done at $((SECONDS - started)) s"

log "GoogleTest from /usr/src/googletest"
cmake -S /usr/src/googletest -B "$work/googletest" "${cmake_cross[@]}" >&2
cmake --build "$work/googletest" --parallel "$jobs" >&2
cmake --install "$work/googletest" >&2
log "GoogleTest done at $((SECONDS - started)) s"

rm -rf "$work"
touch "$prefix/.complete"
log "complete in $((SECONDS - started)) s"
echo "$prefix"
