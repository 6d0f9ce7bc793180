#!/usr/bin/env bash
# Fetches and unpacks Debian source packages with a private apt state, so that the
# machine's own apt configuration and package lists are never touched (an
# `apt-get update` against source-only lists in the machine's list folder would
# wipe its binary package lists).
#
#   fetch-debian-source.sh --versions PACKAGE...   prints "PACKAGE VERSION" lines
#   fetch-debian-source.sh DEST PACKAGE...         unpacks into DEST (kept when already
#                                                  there) and prints "PACKAGE VERSION DIR"
#   fetch-debian-source.sh --download DEST PACKAGE[=VERSION]...
#                                                  only downloads the .dsc and the files
#                                                  it names into DEST, and prints their
#                                                  names
#   fetch-debian-source.sh --release CODENAME ...  any of the above from another Debian
#                                                  release (e.g. trixie on a bookworm
#                                                  machine)
#
# The source archives are the machine's own Debian archives for its release (those
# scripts/debian-archive.sh finds in apt's sources), each turned into a deb-src entry.
# With --release, the same archives serve the other release's suites of the same names
# (bookworm-security becomes trixie-security), with a private apt state of its own. A
# PACKAGE without =VERSION stands for the newest version there.
#
# ORVELLA_DEBIAN_SOURCES=DIR takes the source packages from DIR instead (a folder of
# .dsc files and the files they name, such as debian-sources/ in Orvella's source
# archive): nothing is fetched, a package's version is that of its .dsc in DIR, and
# dpkg-source unpacks it. A package missing from DIR is an error.
set -euo pipefail

state=${ORVELLA_APT_SOURCE_STATE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella/apt-source-state}

usage() {
  echo "usage: $0 [--release CODENAME] --versions PACKAGE... | DEST PACKAGE... | --download DEST PACKAGE..." >&2
  exit 2
}

# The release whose suites the machine's archive entries name.
source "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"
host=$archive_release
[[ -n $host ]] || { echo "$0: /etc/os-release names no VERSION_CODENAME" >&2; exit 1; }
codename=$host
if [[ ${1:-} == --release ]]; then
  codename=${2:-}
  [[ $codename =~ ^[a-z]+$ ]] || { echo "$0: --release needs a Debian code name such as trixie" >&2; exit 2; }
  shift 2
  # The other release's package lists must not replace the machine release's.
  [[ $codename == "$host" ]] || state="$state-$codename"
fi
(($# >= 2)) || usage

# The private source list: a deb-src entry for each of the machine's archives and suites.
write_source_list() {
  local uri suite signed components
  archive_entries | while read -r uri suite signed components; do
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n' \
      "$uri" "$codename${suite#"$host"}" "$components"
    [[ $signed == - ]] || printf 'Signed-By: %s\n' "$signed"
    printf '\n'
  done >"$1"
}

prepare_state() {
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/etc/parts"
  # deb822 needs a .sources name in a parts folder; the one-line list stays empty.
  write_source_list "$state/etc/parts/archive.sources"
  if [[ ! -s "$state/etc/parts/archive.sources" ]]; then
    echo "$0: no Debian archive for '$host' is configured in /etc/apt" >&2
    exit 1
  fi
  : >"$state/etc/sources.list"
}

apt_private() {
  local tool=$1
  shift
  "$tool" -q \
    -o Dir::Etc::SourceList="$state/etc/sources.list" \
    -o Dir::Etc::SourceParts="$state/etc/parts" \
    -o Dir::State::Lists="$state/lists" \
    -o Dir::Cache="$state/cache" \
    -o Dir::State::Status=/var/lib/dpkg/status \
    "$@"
}

refresh_lists() {
  # Once a day is enough: source versions move only with point releases.
  local stamp="$state/lists/.fetched"
  if [[ -z $(find "$stamp" -mmin -1440 2>/dev/null) ]]; then
    apt_private apt-get update >&2
    touch "$stamp"
  fi
}

# The newest version of a source package over the release and its update suites.
source_version() {
  local newest="" version
  for version in $(apt_private apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }'); do
    if [[ -z $newest ]] || dpkg --compare-versions "$version" gt "$newest"; then newest=$version; fi
  done
  echo "$newest"
}

# The one .dsc of PACKAGE in ORVELLA_DEBIAN_SOURCES.
local_dsc() {
  local package=$1 dsc found=()
  for dsc in "$ORVELLA_DEBIAN_SOURCES"/*.dsc; do
    [[ -f $dsc ]] || continue
    [[ $(sed -n 's/^Source: //p' "$dsc") == "$package" ]] && found+=("$dsc")
  done
  if ((${#found[@]} != 1)); then
    echo "$0: expected one .dsc of '$package' in $ORVELLA_DEBIAN_SOURCES (ORVELLA_DEBIAN_SOURCES)," \
      "found ${#found[@]}" >&2
    exit 1
  fi
  echo "${found[0]}"
}

dsc_version() { sed -n 's/^Version: //p' "$1"; }

if [[ -n ${ORVELLA_DEBIAN_SOURCES:-} ]]; then
  [[ $codename == "$host" ]] ||
    { echo "$0: ORVELLA_DEBIAN_SOURCES holds the sources of one release; --release $codename cannot pick from it" >&2; exit 1; }
  [[ -d $ORVELLA_DEBIAN_SOURCES ]] ||
    { echo "$0: ORVELLA_DEBIAN_SOURCES=$ORVELLA_DEBIAN_SOURCES is not a folder" >&2; exit 1; }
  ORVELLA_DEBIAN_SOURCES=$(cd "$ORVELLA_DEBIAN_SOURCES" && pwd)
  case $1 in
    --versions)
      shift
      for package in "$@"; do
        dsc=$(local_dsc "$package")
        echo "$package $(dsc_version "$dsc")"
      done
      ;;
    --download)
      echo "$0: --download fetches from the archive; ORVELLA_DEBIAN_SOURCES is set" >&2
      exit 1
      ;;
    *)
      command -v dpkg-source >/dev/null ||
        { echo "$0: dpkg-source is missing: install dpkg-dev" >&2; exit 1; }
      dest=$1
      shift
      mkdir -p "$dest"
      dest=$(cd "$dest" && pwd)
      for package in "$@"; do
        dsc=$(local_dsc "$package")
        version=$(dsc_version "$dsc")
        upstream=${version#*:}
        upstream=${upstream%-*}
        dir="$dest/$package-$upstream"
        rm -rf "$dir"
        # dpkg-source checks every file against the checksums in the .dsc.
        (cd "$dest" && dpkg-source -x "$dsc" "$dir" >&2) ||
          { echo "$0: dpkg-source could not unpack $dsc" >&2; exit 1; }
        echo "$package $version $dir"
      done
      ;;
  esac
  exit 0
fi

prepare_state
refresh_lists

if [[ $1 == --download ]]; then
  shift
  dest=$1
  shift
  mkdir -p "$dest"
  dest=$(cd "$dest" && pwd)
  for spec in "$@"; do
    package=${spec%%=*}
    version=${spec#*=}
    [[ $spec == *=* ]] || version=$(source_version "$package")
    [[ -n $version ]] || { echo "$0: no source package '$package'" >&2; exit 1; }
    (cd "$dest" && apt_private apt-get source --download-only "$package=$version" >&2) ||
      { echo "$0: could not download the source of $package $version" >&2; exit 1; }
    dsc="$dest/${package}_${version#*:}.dsc"
    [[ -f $dsc ]] || { echo "$0: no $dsc after downloading" >&2; exit 1; }
    # The .dsc and every file its Files: field names.
    basename "$dsc"
    awk '/^Files:/ { files = 1; next } /^[^ ]/ { files = 0 } files && NF == 3 { print $3 }' "$dsc"
  done
  exit 0
fi

if [[ $1 == --versions ]]; then
  shift
  for package in "$@"; do
    version=$(source_version "$package")
    [[ -n $version ]] || { echo "$0: no source package '$package'" >&2; exit 1; }
    echo "$package $version"
  done
  exit 0
fi

dest=$1
shift
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
for package in "$@"; do
  version=$(source_version "$package")
  [[ -n $version ]] || { echo "$0: no source package '$package'" >&2; exit 1; }
  upstream=${version#*:}
  upstream=${upstream%-*}
  dir="$dest/$package-$upstream"
  if [[ ! -f "$dir/.orvella-unpacked" ]]; then
    rm -rf "$dir"
    (cd "$dest" && apt_private apt-get source "$package=$version" >&2) ||
      { echo "$0: could not fetch the source of $package $version from the $codename archive" >&2; exit 1; }
    [[ -d $dir ]] || { echo "$0: '$package' did not unpack into $dir" >&2; exit 1; }
    touch "$dir/.orvella-unpacked"
  fi
  echo "$package $version $dir"
done
