#!/usr/bin/env bash
# Each library's SOURCE_DATE_EPOCH is exported in the subshell that builds it, on purpose:
# shellcheck disable=SC2030,SC2031
# Cross-builds the Windows libraries Orvella links (zlib, Tcl/Tk, Exiv2, GoogleTest)
# from Debian's own sources, once, into a cache outside the repo; prints the prefix.
#
# The cache folder is keyed by the source versions, the compilers' package versions,
# this script and the toolchain file; `.complete` is written last, so an interrupted
# build is started again. Logs go to stderr, the prefix to stdout.
#
# The source packages come from the machine's Debian archive (scripts/fetch-debian-source.sh);
# with ORVELLA_DEBIAN_SOURCES=DIR from the .dsc files in DIR instead, with no fetching
# (debian-sources/ of Orvella's source archive is such a folder).
#
# zlib is the copy in Tcl's source (compat/zlib), built as a static library, so that
# every line of C compiled into the setup program comes from the source packages above.
# The DLLs are reproducible: no build folder, cache folder or link time ends up in
# them, which the last step checks.
#
#   build-windows-deps.sh --prefix   prints the cache folder only, built or not
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella}
jobs=${ORVELLA_JOBS:-2}
host=x86_64-w64-mingw32

log() { echo "build-windows-deps: $*" >&2; }

for tool in $host-gcc-posix $host-g++-posix $host-ar $host-windres $host-strings cmake make \
            dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || { log "$tool is missing: run scripts/install-deps.sh"; exit 1; }
done
[[ -f /usr/src/googletest/CMakeLists.txt ]] || { log "/usr/src/googletest is missing"; exit 1; }

versions=$(bash "$repo/scripts/fetch-debian-source.sh" --versions tcl8.6 tk8.6 exiv2)
packages=$(dpkg-query -W -f='${Package} ${Version}\n' googletest \
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
key=$({ echo "$versions"; echo "$packages"; cat "$0" "$toolchain"; } | sha256sum | cut -c1-16)
prefix=$cache/windows-deps-$key
if [[ ${1:-} == --prefix ]]; then
  echo "$prefix"
  exit 0
fi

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

if [[ -n ${ORVELLA_DEBIAN_SOURCES:-} ]]; then
  log "source packages from $ORVELLA_DEBIAN_SOURCES (ORVELLA_DEBIAN_SOURCES), nothing fetched"
  source_root=$work/sources
else
  source_root=$cache/sources
fi
sources=$(bash "$repo/scripts/fetch-debian-source.sh" "$source_root" tcl8.6 tk8.6 exiv2)
source_dir() { awk -v p="$1" '$1 == p { print $3 }' <<<"$sources"; }
tcl_src=$(source_dir tcl8.6)
tk_src=$(source_dir tk8.6)
exiv2_src=$(source_dir exiv2)

# Exiv2 compiles __DATE__ into its library information: each library's date is that of
# its source package's last changelog entry, as in Debian's own builds.
changelog_time() { dpkg-parsechangelog -l "$1/debian/changelog" -STimestamp; }
tcl_time=$(changelog_time "$tcl_src")
tk_time=$(changelog_time "$tk_src")
exiv2_time=$(changelog_time "$exiv2_src")

# Where things were built stays out of the binaries: the folders map to fixed names,
# and the linker writes no time stamp into the DLLs.
prefix_map="-ffile-prefix-map=$work=/build -ffile-prefix-map=$source_root=/src -ffile-prefix-map=$prefix=/deps"
cross_env=(CC="$host-gcc-posix" AR="$host-ar" RANLIB="$host-ranlib" RC="$host-windres"
           CFLAGS="$prefix_map" LDFLAGS="-static-libgcc -Wl,--no-insert-timestamp")

log "zlib from $tcl_src/compat/zlib"
zlib_src=$tcl_src/compat/zlib
zlib_a=$prefix/lib/libz.a
mkdir -p "$work/zlib" "$prefix/lib" "$prefix/include" "$prefix/share/doc/zlib"
(
  cd "$work/zlib"
  export SOURCE_DATE_EPOCH=$tcl_time
  objects=()
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
           inflate inftrees trees uncompr zutil; do
    # shellcheck disable=SC2086 # the prefix maps are separate flags
    "$host-gcc-posix" -O2 $prefix_map -c "$zlib_src/$c.c" -o "$c.o"
    objects+=("$c.o")
  done
  $host-ar rcsD "$zlib_a" "${objects[@]}"
)
cp "$zlib_src/zlib.h" "$zlib_src/zconf.h" "$prefix/include/"
# zlib's licence is the end of its README.
cp "$zlib_src/README" "$prefix/share/doc/zlib/README"
log "zlib done at $((SECONDS - started)) s"

log "Tcl from $tcl_src"
mkdir -p "$work/tcl"
(
  cd "$work/tcl"
  export SOURCE_DATE_EPOCH=$tcl_time
  env "${cross_env[@]}" "$tcl_src/win/configure" --host=$host --prefix="$prefix" \
    --enable-64bit --enable-threads >&2
  # The zlib built above instead of the prebuilt zlib1.dll that ships in Tcl's tarball.
  sed -i "s|^LIBS\([[:space:]]*\)=\(.*\)\$(shell \$(CYGPATH) '[^']*')|LIBS\1=\2$zlib_a|" Makefile
  grep -q "^LIBS.*$zlib_a" Makefile || { echo "Tcl's Makefile has no zlib line to replace" >&2; exit 1; }
  # tcl::pkgconfig reports the folders of the installed layout, not those of this cache.
  make ZLIB_DLL_FILE= tclPkgConfig.o LIB_INSTALL_DIR_NATIVE=lib BIN_INSTALL_DIR_NATIVE=bin \
    SCRIPT_INSTALL_DIR_NATIVE=lib/tcl8.6 INCLUDE_INSTALL_DIR_NATIVE=include MAN_INSTALL_DIR_NATIVE=man \
    libdir_native=lib bindir_native=bin TCL_LIBRARY_NATIVE=lib/tcl8.6 includedir_native=include \
    mandir_native=man >&2
  make -j"$jobs" ZLIB_DLL_FILE= >&2
  make install ZLIB_DLL_FILE= >&2
) 
log "Tcl done at $((SECONDS - started)) s"

log "Tk from $tk_src"
mkdir -p "$work/tk"
(
  cd "$work/tk"
  export SOURCE_DATE_EPOCH=$tk_time
  env "${cross_env[@]}" "$tk_src/win/configure" --host=$host --prefix="$prefix" \
    --enable-64bit --enable-threads --with-tcl="$prefix/lib" >&2
  make -j"$jobs" >&2
  make install >&2
)
log "Tk done at $((SECONDS - started)) s"

cmake_cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map")

log "Exiv2 from $exiv2_src"
export SOURCE_DATE_EPOCH=$exiv2_time
cmake -S "$exiv2_src" -B "$work/exiv2" "${cmake_cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DEXIV2_ENABLE_XMP=OFF -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_NLS=OFF \
  -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF \
  -DZLIB_LIBRARY="$zlib_a" -DZLIB_INCLUDE_DIR="$prefix/include" >&2
cmake --build "$work/exiv2" --parallel "$jobs" >&2
cmake --install "$work/exiv2" >&2
log "Exiv2 done at $((SECONDS - started)) s"

log "GoogleTest from /usr/src/googletest"
cmake -S /usr/src/googletest -B "$work/googletest" "${cmake_cross[@]}" >&2
cmake --build "$work/googletest" --parallel "$jobs" >&2
cmake --install "$work/googletest" >&2
log "GoogleTest done at $((SECONDS - started)) s"

# The DLLs ship in the setup program: none of this machine's folders may be in them.
for dll in "$prefix"/bin/*.dll; do
  for folder in "$work" "$source_root" "$prefix" "$HOME"; do
    if $host-strings -a "$dll" | grep -qF "$folder"; then
      log "$dll names the build machine's folder $folder:"
      $host-strings -a "$dll" | grep -F "$folder" | head -n 5 >&2
      exit 1
    fi
  done
done

rm -rf "$work"
touch "$prefix/.complete"
log "complete in $((SECONDS - started)) s"
echo "$prefix"
