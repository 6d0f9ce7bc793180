#!/usr/bin/env bash
# fetch-debian-source.sh with ORVELLA_DEBIAN_SOURCES: the versions and unpacked trees
# come from the .dsc files in the folder, nothing is fetched (no apt state is even
# made), a missing or damaged package stops it with a message naming it, and another
# release than the machine's is refused.
# Usage: local_debian_sources_test.sh FETCH_DEBIAN_SOURCE_SH
set -euo pipefail
fetch=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "local debian sources: $*" >&2; exit 1; }
command -v dpkg-source >/dev/null || fail "dpkg-source is missing (scripts/install-deps.sh test installs dpkg-dev)"

# A small source package in Debian's 3.0 (quilt) format: an upstream tarball and debian/.
make_package() {
  local name=$1 version=$2 upstream=${2%-*}
  local tree=$work/make/$name-$upstream
  mkdir -p "$tree/debian/source"
  echo "$name $upstream upstream" >"$tree/README"
  tar -czf "$work/make/${name}_$upstream.orig.tar.gz" -C "$work/make" "$name-$upstream"
  echo "3.0 (quilt)" >"$tree/debian/source/format"
  printf 'Source: %s\nMaintainer: Test <test@example.org>\n\nPackage: %s\nArchitecture: all\nDescription: test\n test\n' \
    "$name" "$name" >"$tree/debian/control"
  printf '%s (%s) unstable; urgency=medium\n\n  * Test.\n\n -- Test <test@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\n' \
    "$name" "$version" >"$tree/debian/changelog"
  (cd "$work/make" && dpkg-source -q -b "$name-$upstream" >/dev/null 2>&1) || fail "dpkg-source -b failed for $name"
  mv "$work/make/${name}_"* "$work/sources/"
}
mkdir -p "$work/make" "$work/sources"
make_package alpha 1.2-3
make_package beta 0.9+dfsg-1

export ORVELLA_DEBIAN_SOURCES=$work/sources ORVELLA_APT_SOURCE_STATE=$work/apt-state

versions=$(bash "$fetch" --versions beta alpha) || fail "--versions failed"
[[ $versions == $'beta 0.9+dfsg-1\nalpha 1.2-3' ]] || fail "--versions printed: $versions"

out=$(bash "$fetch" "$work/dest" alpha beta 2>"$work/err") || { cat "$work/err" >&2; fail "unpacking failed"; }
[[ $out == "alpha 1.2-3 $work/dest/alpha-1.2"$'\n'"beta 0.9+dfsg-1 $work/dest/beta-0.9+dfsg" ]] ||
  fail "unpacking printed: $out"
[[ $(cat "$work/dest/alpha-1.2/README") == "alpha 1.2 upstream" ]] || fail "alpha's upstream files are not unpacked"
[[ -f $work/dest/beta-0.9+dfsg/debian/changelog ]] || fail "beta's debian/ is not unpacked"
[[ ! -e $work/apt-state ]] || fail "an apt state was made in $work/apt-state: it went to the archive"

# A package that is not in the folder.
if bash "$fetch" --versions gamma 2>"$work/err"; then fail "a missing package was accepted"; fi
grep -q "'gamma'.*$work/sources" "$work/err" || fail "the message does not name the package and folder: $(cat "$work/err")"

# A file that is not what its .dsc says.
echo "changed" | gzip >"$work/sources/alpha_1.2.orig.tar.gz"
if bash "$fetch" "$work/dest2" alpha 2>"$work/err"; then fail "a damaged package was unpacked"; fi
grep -q "alpha_1.2-3.dsc" "$work/err" || fail "the message does not name the .dsc: $(cat "$work/err")"

# --download cannot take files from a folder.
if bash "$fetch" --download "$work/dl" alpha 2>"$work/err"; then fail "--download ran with ORVELLA_DEBIAN_SOURCES set"; fi
grep -q ORVELLA_DEBIAN_SOURCES "$work/err" || fail "the --download message does not say why: $(cat "$work/err")"
# The folder holds one release's sources: --release of this machine's own release reads
# it as before, another release is refused rather than answered with this one's.
host=$(. /etc/os-release && echo "$VERSION_CODENAME")
versions=$(bash "$fetch" --release "$host" --versions beta) || fail "--release $host --versions failed"
[[ $versions == "beta 0.9+dfsg-1" ]] || fail "--release $host --versions printed: $versions"
other=$([[ $host == trixie ]] && echo bookworm || echo trixie)
if bash "$fetch" --release "$other" --versions beta 2>"$work/err"; then fail "--release $other read the folder"; fi
grep -q "release $other" "$work/err" || fail "the --release message does not say why: $(cat "$work/err")"
[[ ! -e $work/apt-state-$other ]] || fail "an apt state was made for $other: it went to the archive"
echo "local debian sources: ok"
