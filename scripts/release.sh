#!/usr/bin/env bash
# Makes the files of a release of the commit checked out here, in dist/:
#
#   orvella_VERSION+ds-1+deb12_amd64.deb        the Debian 12 package, built by sbuild
#   orvella_VERSION+ds-1+deb13_amd64.deb        the Debian 13 package, built by sbuild
#   orvella_VERSION+ds-1+debNN_amd64.buildinfo  what each was built with (not checksummed:
#                                               each build's own record, with its date)
#   orvella_VERSION+ds-1.dsc, orvella_VERSION+ds.orig.tar.xz,
#   orvella_VERSION+ds.orig-leaflet.tar.xz, orvella_VERSION+ds-1.debian.tar.xz
#                                               the Debian source package of both
#   orvella-VERSION-setup.exe                   the Windows setup program, cross-built here
#   orvella-VERSION-source.tar.xz               the corresponding source of all of them
#   SHA256SUMS                                  the checksums of the files above
#
# and prints one line per file: its name, size in bytes and SHA-256. VERSION is that
# of project(orvella VERSION ...) in CMakeLists.txt. The files are reproducible: two
# runs for one commit give the same bytes, in any folder and at any time, as long as
# Debian's packages are the same (every time inside them is that of the commit).
# It runs on Debian 12. The Debian packages are made and tested by
# scripts/debian-packages.sh (only its piuparts runs as root, through passwordless
# sudo for another user); the caches stay the invoking user's.
#
#   release.sh --check-reproducible
#       makes the release twice, from two fresh clones of this commit in two
#       different folders, a while apart, the second reaching the cache by another
#       path, and compares every file (with diffoscope, when it is installed, for
#       any that differ)
#   release.sh --check-rebuild-from-source
#       unpacks dist/'s source archive into an empty folder and rebuilds the Windows
#       libraries from it alone, with no network, then compares them with the ones
#       the release was built with
#   release.sh --windows-libraries-from-source
#       when the Windows libraries are not yet in the cache, makes the source
#       archive of this commit and builds them from it alone, with no network (the
#       test command does this); prints their folder
#
# Logs and build trees go to build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

die() {
  echo "release: $*" >&2
  exit 1
}
stage() { echo "== release: $* ($(date -u +%H:%M:%S))" >&2; }

command -v git >/dev/null || die "git is missing: run scripts/install-deps.sh build"
git rev-parse --git-dir >/dev/null 2>&1 || die "$repo is not a git checkout: release.sh makes a release of a commit"
version=$(bash scripts/version.sh)
commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
work=$repo/build-release
dist=$repo/dist
cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella}
source scripts/jobs.sh

# The Debian source packages that go into the source archive: those the Windows
# libraries are built from, and the MinGW-w64 runtime the program links statically.
debian_source_specs() {
  local line
  while read -r line; do
    echo "${line% *}=${line#* }"
  done < <(bash scripts/fetch-debian-source.sh --versions tcl8.6 tk8.6 exiv2)
  dpkg-query -W -f='${source:Package}=${source:Version}\n' mingw-w64-x86-64-dev
}

# Fails when a file under DIR names one of the given folders of the build machine.
check_no_build_paths() {
  local what=$1 dir=$2
  shift 2
  local folder hits
  for folder in "$@"; do
    hits=$(grep -rlaF -- "$folder" "$dir" || true)
    [[ -z $hits ]] || die "$what names the build machine's folder $folder, in: $hits"
  done
}

# The Windows setup program: the build the test command tests, without its tests
# (preset "windows-release").
build_setup() {
  local out=$1 deps build_dir=$repo/build-windows-release
  deps=$(bash scripts/build-windows-deps.sh)
  rm -rf "$build_dir"
  ORVELLA_WINDOWS_PRESET=windows-release bash scripts/build-windows.sh \
    >"$work/windows.log" 2>&1 || { tail -n 40 "$work/windows.log" >&2; die "the Windows build failed (log: $work/windows.log)"; }
  local setup=$build_dir/orvella-$version-setup.exe
  [[ -f $setup ]] || die "the Windows build made no $setup"
  check_no_build_paths "the setup program's orvella.exe or DLLs" "$build_dir/windows/stage/bin" "$repo" "$deps" "$HOME"
  cp "$setup" "$out/"
}

# The source archive: the tree of the commit, Leaflet's package as package-lock.json
# pins it, the Debian source packages, and SOURCES.md, with fixed names, order,
# owners, modes and times.
build_source_archive() {
  local out=$1 name=orvella-$version stage_dir=$work/source
  rm -rf "$stage_dir"
  mkdir -p "$stage_dir/$name/third-party" "$stage_dir/$name/debian-sources"
  git archive --format=tar "$commit" | tar -x -C "$stage_dir/$name"

  local tgz leaflet_version
  tgz=$(bash scripts/leaflet-tarball.sh "$stage_dir/$name/third-party") || die "no Leaflet tarball (above)"
  leaflet_version=${tgz##*/leaflet-}
  leaflet_version=${leaflet_version%.tgz}

  local specs files
  mapfile -t specs < <(debian_source_specs)
  files=$(bash scripts/fetch-debian-source.sh --download "$stage_dir/$name/debian-sources" "${specs[@]}" \
    2>"$work/sources.log") || { cat "$work/sources.log" >&2; die "could not download the Debian source packages"; }
  # Only the files the .dsc files name, nothing apt left beside them.
  (cd "$stage_dir/$name/debian-sources" && for f in *; do grep -qxF "$f" <<<"$files" || rm -f "$f"; done)

  write_sources_md "$stage_dir/$name/SOURCES.md" "$leaflet_version" "${specs[@]}"
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=u=rwX,go=rX --format=gnu -C "$stage_dir" -cf - "$name" |
    xz -6 -T1 >"$out/$name-source.tar.xz"
}

write_sources_md() {
  local file=$1 leaflet_version=$2
  shift 2
  local spec list=""
  for spec in "$@"; do list+="- \`${spec%%=*}\` ${spec#*=}"$'\n'; done
  cat >"$file" <<MD
# Orvella $version: the source

This archive is the corresponding source of every file of Orvella $version's release:
the two Debian packages, the Windows setup program \`orvella-$version-setup.exe\` and the
libraries compiled into it. It was made by \`scripts/release.sh\` from commit $commit.

| Part | What it is |
|---|---|
| everything but the two folders below | Orvella's own tree at that commit (\`git archive\`): the program, its build scripts (\`CMakeLists.txt\`, \`cmake/\`, \`scripts/\`) and tests |
| \`third-party/leaflet-$leaflet_version.tgz\` | Leaflet $leaflet_version (BSD-2-Clause), the npm package that \`package-lock.json\` pins; the program and every page it writes carry its \`dist/leaflet.js\` and \`dist/leaflet.css\` (the Debian packages a \`dist/leaflet.js\` rebuilt from its \`src/\`: their source package's \`debian/README.source\`) |
| \`debian-sources/\` | the Debian source packages (\`.dsc\` and the files it names) compiled into the setup program |

The Debian source packages:

$list
What they are:

- \`tcl8.6\` and \`tk8.6\`: Tcl/Tk (BSD-style licence), \`tcl86.dll\` and \`tk86.dll\`; zlib
  (zlib licence) is the copy in Tcl's source, \`compat/zlib\`, built as a static library.
- \`exiv2\`: Exiv2 (GPL-2.0-or-later), linked statically into \`orvella.exe\`.
- \`mingw-w64\`: the MinGW-w64 runtime (start-up code and winpthreads, linked statically).
  The GCC runtime (libgcc, libstdc++) in \`orvella.exe\` is covered by the GCC Runtime
  Library Exception; it is part of Debian's \`gcc-mingw-w64\` package built from \`gcc-12\`.

## Rebuilding

Every time inside Orvella's files is \`SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH\`, the time of the
commit (the Windows libraries take theirs from their own \`debian/changelog\`); with it
and the same Debian packages installed, a rebuild in any folder gives the same bytes.

Leaflet, without the network (\`scripts/node-modules.sh\` would run \`npm ci\` instead):

    mkdir -p node_modules/leaflet
    tar -xzf third-party/leaflet-$leaflet_version.tgz -C node_modules/leaflet --strip-components=1
    cp package-lock.json node_modules/.orvella-installed-lock.json

The Windows libraries and the setup program, on Debian 12, taking the source packages
from \`debian-sources/\` instead of fetching them (\`ORVELLA_DEBIAN_SOURCES\`, read by
\`scripts/build-windows-deps.sh\` and \`scripts/fetch-debian-source.sh\`):

    export SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ORVELLA_DEBIAN_SOURCES=\$PWD/debian-sources
    bash scripts/build-windows-deps.sh
    bash scripts/build-windows.sh -DBUILD_TESTING=OFF -DORVELLA_REPRODUCIBLE=ON

The Debian packages: \`orvella_$version+ds-1.dsc\` and the files it names, published
beside this archive, are their Debian source package; \`scripts/debian-packages.sh\`
makes it from the commit and builds it with sbuild for Debian 12 and 13.

The packages the builds need come from Debian (\`scripts/install-deps.sh\`). In a git
checkout of the commit, \`scripts/release.sh\` does all of it and makes the checksums.
MD
}

make_release() {
  if [[ -n $(git status --porcelain) ]]; then
    git status --short >&2
    die "the tree has uncommitted changes (above): a release is made of a commit; commit or stash them"
  fi
  [[ $(. /etc/os-release && echo "$VERSION_CODENAME") == bookworm ]] ||
    die "release.sh runs on Debian 12 (bookworm), whose MinGW-w64 build the setup program is made with"
  need_root "piuparts, which tests the Debian packages"
  bash scripts/install-deps.sh build windows packages release

  rm -rf "$dist" "$work"
  mkdir -p "$dist" "$work"
  stage "Orvella $version, commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
  # The Debian packages of both releases, from the start: sbuild, lintian, autopkgtest
  # and piuparts, mostly waiting for the archive. Meanwhile the source archive: the
  # Windows libraries, when not yet cached, are built from it alone (about five
  # minutes); then the program's own Windows build.
  stage "the Debian packages (log: build-release/debian-packages.log)"
  start_background "$work/debian-packages.log" bash scripts/debian-packages.sh
  local packages_pid=$!
  stage "the source archive"
  build_source_archive "$dist"
  windows_libraries "$dist/orvella-$version-source.tar.xz" >/dev/null
  stage "the Windows setup program (log: build-release/windows.log)"
  build_setup "$dist"
  wait "$packages_pid" || { tail -n 60 "$work/debian-packages.log" >&2; die "the Debian packages failed (log: $work/debian-packages.log)"; }
  local packages=$repo/build-packages debversion upstream
  debversion=$(bash scripts/debian-version.sh)
  upstream=${debversion%-*}
  cp "$packages/orvella_$debversion.dsc" "$packages/orvella_$debversion.debian.tar.xz" \
    "$packages/orvella_$upstream.orig.tar.xz" "$packages/orvella_$upstream.orig-leaflet.tar.xz" \
    "$packages/orvella_$debversion"+deb1[23]_amd64.deb \
    "$packages/orvella_$debversion"+deb1[23]_amd64.buildinfo "$dist/"
  local deb
  for deb in "$dist"/*.deb; do
    rm -rf "$work/deb-contents"
    dpkg-deb -x "$deb" "$work/deb-contents"
    check_no_build_paths "$(basename "$deb")" "$work/deb-contents" "$repo"
  done

  (cd "$dist" && LC_ALL=C sha256sum -- *.deb *.dsc *.tar.* *.exe >SHA256SUMS)
  (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || die "dist/SHA256SUMS does not verify"
  stage "done in $SECONDS s: dist/"
  local f
  for f in "$dist"/*; do
    printf '%s %s %s\n' "$(basename "$f")" "$(stat -c %s "$f")" "$(sha256sum <"$f" | cut -d' ' -f1)"
  done
}

# Two fresh clones of the commit in different folders; runs CMD in each, a while apart.
two_clones() {
  local tmp=$1
  git clone -q --no-hardlinks "$repo" "$tmp/a/orvella"
  git clone -q --no-hardlinks "$repo" "$tmp/second-folder/longer-path/orvella"
  local clone
  for clone in "$tmp/a/orvella" "$tmp/second-folder/longer-path/orvella"; do
    git -C "$clone" checkout -q --detach "$commit"
  done
}

compare_dists() {
  local a=$1 b=$2 f status=0
  for f in "$a"/*; do
    if [[ $f == *.buildinfo ]]; then
      # A build's record holds its own date and folder; what it records must agree.
      if ! cmp -s <(grep -vE '^Build-(Date|Path):' "$f") <(grep -vE '^Build-(Date|Path):' "$b/$(basename "$f")"); then
        echo "release: $(basename "$f") records another build (beyond its date and folder)" >&2
        diff <(grep -vE '^Build-(Date|Path):' "$f") <(grep -vE '^Build-(Date|Path):' "$b/$(basename "$f")") | head -n 40 >&2 || true
        status=1
      fi
    elif ! cmp -s "$f" "$b/$(basename "$f")"; then
      echo "release: $(basename "$f") differs between the two builds" >&2
      if command -v diffoscope >/dev/null; then
        diffoscope --text - "$f" "$b/$(basename "$f")" | head -n 200 >&2 || true
      fi
      status=1
    fi
  done
  [[ $(ls "$a") == $(ls "$b") ]] || { echo "release: the two builds made different files" >&2; status=1; }
  return "$status"
}

check_reproducible() {
  local tmp
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvella-release-check.XXXXXX")
  two_clones "$tmp"
  local first=$tmp/a/orvella second="$tmp/second-folder/longer-path/orvella"
  # The second run reaches the same cache by another path, one that sorts on the other
  # side of /usr/ (where the MinGW system's libraries are): a folder's name must not
  # change a file's bytes, and the linker, for one, orders what it links by path.
  local real link_parent link
  mkdir -p "$cache"
  real=$(realpath "$cache")
  if [[ $real < /usr/ ]]; then link_parent=/var/tmp; else link_parent=/tmp; fi
  link=$(mktemp -d "$link_parent/orvella-cache-link.XXXXXX")
  ln -s "$real" "$link/cache"
  stage "first release, in $first, cache $real"
  ORVELLA_CACHE=$real bash "$first/scripts/release.sh" >"$tmp/first.txt"
  sleep 61
  stage "second release, in $second, cache $link/cache"
  ORVELLA_CACHE=$link/cache bash "$second/scripts/release.sh" >"$tmp/second.txt"
  rm -rf "$link"
  cat "$tmp/first.txt"
  if compare_dists "$first/dist" "$second/dist"; then
    stage "the two releases are byte for byte the same"
    rm -rf "$tmp"
  else
    die "the two releases differ (left in $tmp)"
  fi
}

# Unpacks ARCHIVE into an empty folder and builds the Windows libraries from it alone,
# into the cache CACHE, with the Debian source packages of its debian-sources/ and,
# in a network namespace of its own, no network at all. Prints the prefix built.
windows_libraries_from_archive() {
  local archive=$1 cache=$2 tmp
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvella-from-source.XXXXXX")
  tar -xJf "$archive" -C "$tmp"
  local tree=$tmp/orvella-$version
  [[ -d $tree/debian-sources ]] || die "$(basename "$archive") has no orvella-$version/debian-sources/"
  # No network, as the invoking user: a user namespace of its own maps this user to
  # "root" inside and to itself outside, so everything it writes stays this user's.
  # Where those are forbidden, root makes the network namespace and drops back.
  local isolate=(unshare --user --map-root-user --net)
  if ! "${isolate[@]}" true 2>/dev/null; then
    isolate=(unshare --net)
    ((EUID == 0)) || isolate=(sudo -n unshare --net setpriv --reuid="$(id -u)" --regid="$(id -g)" --init-groups)
    if ! "${isolate[@]}" true 2>/dev/null; then
      echo "release: neither a user namespace nor root for a network namespace here: the rebuild" \
        "runs with the network, though ORVELLA_DEBIAN_SOURCES fetches nothing" >&2
      isolate=()
    fi
  fi
  stage "the Windows libraries from $(basename "$archive") alone, in $tree${isolate:+, with no network}"
  local prefix
  prefix=$("${isolate[@]}" env ORVELLA_CACHE="$cache" HOME="$HOME" \
    ORVELLA_DEBIAN_SOURCES="$tree/debian-sources" bash "$tree/scripts/build-windows-deps.sh" \
    2>"$tmp.log") || { tail -n 40 "$tmp.log" >&2; die "the build from the source archive failed (log: $tmp.log)"; }
  rm -rf "$tmp" "$tmp.log"
  echo "$prefix"
}

check_rebuild_from_source() {
  local archive=$dist/orvella-$version-source.tar.xz
  [[ -f $archive ]] || die "no $archive: run scripts/release.sh first"
  local released
  released=$(bash scripts/build-windows-deps.sh 2>/dev/null) ||
    die "the release's Windows libraries are not built (scripts/build-windows-deps.sh failed)"
  local scratch rebuilt
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvella-rebuild-cache.XXXXXX")
  rebuilt=$(windows_libraries_from_archive "$archive" "$scratch")
  stage "rebuilt in $rebuilt; comparing with $released"
  local f status=0
  for f in bin/tcl86.dll bin/tk86.dll lib/libz.a lib/libexiv2.a; do
    if cmp -s "$released/$f" "$rebuilt/$f"; then
      echo "same bytes: $f"
    else
      echo "release: $f differs between the release's build and the rebuild from the archive" >&2
      status=1
    fi
  done
  ((status == 0)) || die "the rebuild differs (left in $scratch)"
  rm -rf "$scratch"
  stage "the archive alone rebuilds the Windows libraries, byte for byte"
}

# The Windows libraries of this commit: those in the cache, or else built from the
# source archive ARCHIVE alone, which is made first when it is not there. Prints
# their folder.
windows_libraries() {
  local archive=$1 expected built
  expected=$(bash scripts/build-windows-deps.sh --prefix)
  if [[ ! -f $expected/.complete ]]; then
    if [[ ! -f $archive ]]; then
      stage "the source archive of $commit"
      mkdir -p "$(dirname "$archive")"
      build_source_archive "$(dirname "$archive")"
    fi
    built=$(windows_libraries_from_archive "$archive" "$cache")
    [[ $built == "$expected" ]] ||
      die "the archive's build went to $built, not $expected: the tree differs from its last commit"
  fi
  echo "$expected"
}

case ${1:-} in
  "") make_release ;;
  --check-reproducible) check_reproducible ;;
  --check-rebuild-from-source) check_rebuild_from_source ;;
  --windows-libraries-from-source)
    # What the test command does: an archive left from another commit is not this one's.
    rm -f "$work/orvella-$version-source.tar.xz"
    windows_libraries "$work/orvella-$version-source.tar.xz"
    ;;
  *) die "usage: scripts/release.sh [--check-reproducible | --check-rebuild-from-source | --windows-libraries-from-source]" ;;
esac
