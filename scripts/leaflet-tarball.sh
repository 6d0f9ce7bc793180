#!/usr/bin/env bash
# Puts Leaflet's npm package, as package-lock.json pins it, into DIR and prints its
# path (DIR/leaflet-VERSION.tgz): `npm pack`, its sha512 checked against the lockfile's
# integrity. The release's source archive carries it as it is; the Debian source
# package repacks it without its prebuilt bundles (scripts/debian-packages.sh).
#
#   leaflet-tarball.sh DIR
set -euo pipefail
die() {
  echo "leaflet-tarball: $*" >&2
  exit 1
}
(($# == 1)) || die "usage: scripts/leaflet-tarball.sh DIR"
dir=$(realpath "$1")
cd "$(dirname "$0")/.."
lock() { node -p "require('./package-lock.json').packages['node_modules/leaflet'].$1"; }
version=$(lock version) || die "package-lock.json pins no Leaflet"
integrity=$(lock integrity) || die "package-lock.json gives no integrity for Leaflet"
(cd "$dir" && npm pack --silent "leaflet@$version" >/dev/null) ||
  die "npm pack leaflet@$version failed in $dir (it needs the npm registry or npm's cache)"
tgz=$dir/leaflet-$version.tgz
[[ -f $tgz ]] || die "npm pack made no $tgz"
[[ "sha512-$(openssl dgst -sha512 -binary "$tgz" | base64 -w0)" == "$integrity" ]] ||
  die "$tgz is not the tarball package-lock.json pins ($integrity)"
echo "$tgz"
