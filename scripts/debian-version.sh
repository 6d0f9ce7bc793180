#!/usr/bin/env bash
# Prints the Debian source package's version (as 1.2.0+ds-1), the newest entry of
# debian/changelog, after checking it is of Orvella's version (scripts/version.sh): its
# upstream part is that version, or that version repacked as "+ds" (the Leaflet
# tarball without its prebuilt files, debian/copyright's Files-Excluded-leaflet).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(bash scripts/version.sh)
changelog=debian/changelog
[[ -r $changelog ]] || { echo "debian-version: $PWD/$changelog cannot be read" >&2; exit 1; }
debversion=$(dpkg-parsechangelog -l "$changelog" -S Version) ||
  { echo "debian-version: dpkg-parsechangelog cannot read $PWD/$changelog" >&2; exit 1; }
if [[ ! $debversion =~ ^${version//./\\.}(\+ds)?-[0-9]+$ ]]; then
  echo "debian-version: $changelog's newest entry is $debversion, not of version $version" \
    "(CMakeLists.txt): add one (dch -v $version+ds-1)" >&2
  exit 1
fi
echo "$debversion"
