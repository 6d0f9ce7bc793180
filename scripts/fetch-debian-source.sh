#!/usr/bin/env bash
# Fetches and unpacks Debian source packages with a private apt state, so that the
# machine's own apt configuration and package lists are never touched (an
# `apt-get update` against source-only lists in the machine's list folder would
# wipe its binary package lists).
#
#   fetch-debian-source.sh --versions PACKAGE...   prints "PACKAGE VERSION" lines
#   fetch-debian-source.sh DEST PACKAGE...         unpacks into DEST (kept when already
#                                                  there) and prints "PACKAGE VERSION DIR"
#
# The source archives are the machine's own Debian archives for its release: every
# deb822 stanza or one-line entry whose suites are the release or one of its
# -updates/-security suites, turned into a deb-src entry.
set -euo pipefail

state=${ORVELLA_APT_SOURCE_STATE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella/apt-source-state}

usage() { echo "usage: $0 --versions PACKAGE... | DEST PACKAGE..." >&2; exit 2; }
(($# >= 2)) || usage

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}")

# Writes the private source list from the machine's configured archives.
write_source_list() {
  local out=$1
  : >"$out"
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -e $file ]] || continue
    awk -v codename="$codename" '
      function flush() {
        if (uris != "" && keep != "") {
          printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, keep, components
          if (signed != "") printf "Signed-By: %s\n", signed
          printf "\n"
        }
        uris = ""; keep = ""; components = "main"; signed = ""; isdeb = 0
      }
      BEGIN { components = "main" }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { isdeb = ($0 ~ /[ \t]deb([ \t]|$)/) }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); components = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); signed = $0 }
      /^Suites:/ {
        n = split(substr($0, 8), suites, /[ \t]+/)
        for (i = 1; i <= n; i++)
          if (suites[i] ~ ("^" codename "(-[a-z]+)?$")) keep = keep (keep == "" ? "" : " ") suites[i]
      }
      /^Enabled:[ \t]*no/ { uris = "" }
      END { flush() }
    ' "$file" >>"$out"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -e $file ]] || continue
    awk -v codename="$codename" '
      $1 == "deb" {
        i = 2
        options = ""
        if ($2 ~ /^\[/) { while ($i !~ /\]$/) { options = options " " $i; i++ } options = options " " $i; i++ }
        uri = $i; suite = $(i + 1)
        if (suite !~ ("^" codename "(-[a-z]+)?$")) next
        line = "deb-src" options " " uri " " suite
        for (j = i + 2; j <= NF; j++) line = line " " $j
        print line
      }
    ' "$file" >>"$out.list"
  done
}

prepare_state() {
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/etc"
  write_source_list "$state/etc/sources.sources"
  if [[ ! -s "$state/etc/sources.sources" && ! -s "$state/etc/sources.sources.list" ]]; then
    echo "$0: no Debian archive for '$codename' is configured in /etc/apt" >&2
    exit 1
  fi
  # deb822 needs a .sources name in a parts folder; one-line entries go to the list file.
  mkdir -p "$state/etc/parts"
  cp "$state/etc/sources.sources" "$state/etc/parts/archive.sources"
  touch "$state/etc/sources.sources.list"
}

apt_private() {
  local tool=$1
  shift
  "$tool" -q \
    -o Dir::Etc::SourceList="$state/etc/sources.sources.list" \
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

prepare_state
refresh_lists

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
    (cd "$dest" && apt_private apt-get source "$package=$version" >&2)
    [[ -d $dir ]] || { echo "$0: '$package' did not unpack into $dir" >&2; exit 1; }
    touch "$dir/.orvella-unpacked"
  fi
  echo "$package $version $dir"
done
