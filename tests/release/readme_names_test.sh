#!/usr/bin/env bash
# The README's release file names and install lines are this version's, as they stand:
# copied from it, each works for the files a release of this tree makes.
# Usage: readme_names_test.sh README VERSION DEBIAN_VERSION_SCRIPT
# (scripts/debian-version.sh, which also checks that debian/changelog is of VERSION)
set -euo pipefail
readme=$1 version=$2
fail() { echo "readme names: $*" >&2; exit 1; }
debversion=$(bash "$3") || fail "no Debian version of $version (above)"
upstream=${debversion%-*} revision=${debversion##*-}

for system in deb12 deb13; do
  deb="orvella_$debversion+${system}_amd64.deb"
  # The Downloads table's line, and the package section's, after scripts/debian-packages.sh.
  grep -qF "\`sudo apt-get install ./$deb\`" "$readme" || fail "no install line 'sudo apt-get install ./$deb' in the Downloads table"
  grep -qxF "sudo apt-get install ./build-packages/$deb" "$readme" || fail "no line 'sudo apt-get install ./build-packages/$deb' under Installing the package"
done
for file in "orvella-$version-setup.exe" "orvella-$version-source.tar.xz" \
  "orvella_$debversion.dsc" "orvella_$debversion.debian.tar.xz" \
  "orvella_$upstream.orig.tar.xz" "orvella_$upstream.orig-leaflet.tar.xz"; do
  grep -qF "\`$file\`" "$readme" || fail "$file is not named"
done

# No placeholder and no other version stands where a file name belongs.
placeholders=$(grep -noE 'orvella[-_]VERSION[^ `]*' "$readme" || true)
[[ -z $placeholders ]] || fail "file names with a placeholder, which do not work copied: $placeholders"
upstream_re=${upstream//./\\.}
upstream_re=${upstream_re//+/\\+}
others=$(grep -noE 'orvella[-_][0-9]+\.[0-9]+\.[0-9]+(\+ds)?(-[0-9]+)?' "$readme" |
  grep -vE ":orvella(-${version//./\\.}|_$upstream_re(-$revision)?)$" || true)
[[ -z $others ]] || fail "names of another version than $debversion: $others"
echo "readme names: the README names the files of $version ($debversion)"
