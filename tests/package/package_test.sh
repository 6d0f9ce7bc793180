#!/usr/bin/env bash
# Checks a Debian package of Orvella without installing it: its version, the README's
# install line for it, the libraries it depends on, the AppStream metadata and desktop
# entry as the package ships them, and its manual page. scripts/debian-packages.sh runs
# it on each release's package; installing it is autopkgtest's and piuparts' part.
# Usage: package_test.sh FILE.deb VERSION DEB_VERSION README
set -euo pipefail

deb=$1
version=$2
deb_version=$3
readme=$4

fail() {
  echo "FAIL: $(basename "$deb"): $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== $(basename "$deb")"

[[ $(dpkg-deb -f "$deb" Version) == "$deb_version" ]] ||
  fail "package version $(dpkg-deb -f "$deb" Version), expected $deb_version"
# The README's install line for this release, copied as it stands, names this file.
install_line="sudo apt-get install ./build-packages/$(basename "$deb")"
grep -qxF "$install_line" "$readme" || fail "README.md lacks the install line '$install_line'"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# dpkg-shlibdeps names the libraries the program is linked with; xdg-utils starts the browser.
mapfile -t depended < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for needed in libc6 libstdc++6 libtcl8.6 libtk8.6 libexiv2- xdg-utils; do
  found=no
  for name in "${depended[@]}"; do
    [[ $name == "$needed"* ]] && found=yes
  done
  [[ $found == yes ]] || fail "Depends lacks ${needed%-}"
done

# The metadata as the package ships it: validate-tree also checks that the AppStream
# component finds its desktop entry.
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
appstreamcli validate-tree --no-net "$tree" || fail "appstreamcli validate-tree rejects the package"
desktops=("$tree"/usr/share/applications/*.desktop)
[[ ${#desktops[@]} -eq 1 && -f ${desktops[0]} ]] || fail "expected one desktop entry, found: ${desktops[*]}"
desktop-file-validate "${desktops[0]}" || fail "desktop-file-validate rejects $(basename "${desktops[0]}")"
metainfos=("$tree"/usr/share/metainfo/*.metainfo.xml)
grep -q "<release version=\"$version\"" "${metainfos[0]}" || fail "the metadata has no release $version"

echo "== The manual page"
page=$tree/usr/share/man/man1/orvella.1.gz
[[ -f $page ]] || fail "the package has no manual page at /usr/share/man/man1/orvella.1.gz"
# Compressed without a name or time inside, so that the package stays reproducible.
gzip -lv "$page" | awk 'NR == 2 && $1 == "defla" { ok = 1 } END { exit !ok }' || fail "orvella.1.gz is not gzip-compressed"
[[ $(od -A n -t u4 -j 4 -N 4 "$page" | tr -d ' ') == 0 ]] || fail "orvella.1.gz stores a time (compress with gzip -n)"
# groff's complaints about the page, as lintian and man --warnings report them.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
  fail "man cannot format orvella.1: $warnings"
[[ -z $warnings ]] || fail "groff warns about orvella.1: $warnings"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION FILES; do
  grep -qx "$heading" <<<"$text" || fail "the manual page has no $heading section"
done
grep -q "travel_route.html" <<<"$text" || fail "the manual page does not name travel_route.html"
grep -q "Orvella $version" <<<"$text" || fail "the manual page is not of version $version"
echo "PASS"
