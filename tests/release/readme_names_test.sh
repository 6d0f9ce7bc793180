#!/usr/bin/env bash
# The README's release file names and install lines are this version's, as they stand:
# copied from it, each works for the files a release of this tree makes.
# Usage: readme_names_test.sh README VERSION DEBIAN_REVISION
set -euo pipefail
readme=$1 version=$2 revision=$3
fail() { echo "readme names: $*" >&2; exit 1; }

for system in deb12 deb13; do
  deb="orvella_$version-$revision+${system}_amd64.deb"
  # The Downloads table's line, and the package section's, after scripts/debian-packages.sh.
  grep -qF "\`sudo apt-get install ./$deb\`" "$readme" || fail "no install line 'sudo apt-get install ./$deb' in the Downloads table"
  grep -qxF "sudo apt-get install ./build-packages/$deb" "$readme" || fail "no line 'sudo apt-get install ./build-packages/$deb' under Installing the package"
done
for file in "orvella-$version-setup.exe" "orvella-$version-source.tar.xz" "orvella_$version-$revision.dsc" \
  "orvella_$version.orig.tar.xz" "orvella_$version.orig-leaflet.tar.gz" "orvella_$version-$revision.debian.tar.xz"; do
  grep -qF "\`$file\`" "$readme" || fail "$file is not named"
done

# No placeholder and no other version stands where a file name belongs.
placeholders=$(grep -noE 'orvella[-_]VERSION[^ `]*' "$readme" || true)
[[ -z $placeholders ]] || fail "file names with a placeholder, which do not work copied: $placeholders"
others=$(grep -noE 'orvella[-_][0-9]+\.[0-9]+\.[0-9]+(-[0-9]+)?' "$readme" |
  grep -vE ":orvella(-$version|_$version(-$revision)?)$" || true)
[[ -z $others ]] || fail "names of another version than $version-$revision: $others"
echo "readme names: the README names the files of $version ($version-$revision)"
