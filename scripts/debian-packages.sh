#!/usr/bin/env bash
# Orvella's Debian packages, made and tested with Debian's own tools, for Debian 12
# (bookworm) and 13 (trixie) side by side:
#
#   debian-packages.sh [RELEASE...]      (bookworm, trixie; both without arguments)
#
# From the commit checked out here it makes one Debian source package (debian/, with
# Leaflet as a second upstream tarball: `npm pack`, checked against package-lock.json),
# then, for each release:
#   1. sbuild, in unshare mode, from an mmdebstrap tarball of the release, with that
#      release's own lintian (errors and warnings fail) on the source package and
#      every binary package: orvella_VERSION-1+debNN_amd64.deb and its -dbgsym;
#   2. a second sbuild in another build folder, whose packages must be byte for byte
#      those of the first;
#   3. tests/package/package_test.sh on the package (its metadata and manual page);
#   4. autopkgtest (debian/tests) in a throw-away system of the release;
#   5. piuparts: install, remove and purge on a bare system of the release.
# Everything but piuparts runs unprivileged in user namespaces. Run as root, those
# steps run as the system user orvella-build (made when missing); run as another user,
# as that user, and piuparts through passwordless sudo. Subordinate ids
# (/etc/subuid, /etc/subgid) are added for the building user only where it has none.
# The release tarballs are cached in ${ORVELLA_CACHE:-~/.cache/orvella}/systems/ (of
# the building user; scripts/system-tarball.sh) and made again when missing or a week old.
# Results, logs and the .buildinfo files: build-packages/, owned as the work tree is.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

die() {
  echo "debian-packages: $*" >&2
  exit 1
}
stage() { echo "== debian-packages: $* ($(date -u +%H:%M:%S))"; }

releases=("$@")
((${#releases[@]})) || releases=(bookworm trixie)
declare -A suffix=([bookworm]=+deb12 [trixie]=+deb13)
for release in "${releases[@]}"; do
  [[ -n ${suffix[$release]:-} ]] || die "unknown release '$release' (bookworm or trixie)"
done

version=$(bash scripts/version.sh)
commit=$(git rev-parse HEAD)
epoch=$(git log -1 --format=%ct)
revision=$(dpkg-parsechangelog -l debian/changelog -S Version)
[[ $revision == "$version"-* ]] ||
  die "debian/changelog's version $revision is not of $version (CMakeLists.txt): add an entry (dch -v $version-1)"
revision=${revision#"$version"-}
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
[[ -z $(git status --porcelain --untracked-files=no) ]] ||
  echo "debian-packages: note: uncommitted changes are not in the packages; they are made from $commit" >&2

out=$repo/build-packages
cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella}
source scripts/jobs.sh

# The Debian archive apt uses here, and its security archive, for every release.
source scripts/system-tarball.sh
mirror=$(archive_uri)
security=$(archive_uri -security)
[[ -n $mirror ]] || die "apt's sources here name no Debian archive for $archive_release"

# Who builds: this user, or, for root, a system user of its own (user namespaces are
# for unprivileged users; mmdebstrap and sbuild refuse them to root).
builder_home=""
if ((EUID == 0)); then
  builder=orvella-build
  if ! id -u "$builder" >/dev/null 2>&1; then
    useradd --system --user-group --create-home --home-dir /var/lib/orvella-build \
      --shell /usr/sbin/nologin "$builder" 2>/dev/null || id -u "$builder" >/dev/null ||
      die "could not make the user $builder"
  fi
  builder_home=$(getent passwd "$builder" | cut -d: -f6)
  as_builder=(setpriv --reuid="$builder" --regid="$builder" --init-groups
    env -i HOME="$builder_home" PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8
    USER="$builder" LOGNAME="$builder" TMPDIR=/tmp)
  # Root's own home is closed to other users: the tarballs stay in the builder's,
  # unless ORVELLA_CACHE names a folder the builder may write to.
  tarballs=$builder_home/.cache/orvella/systems
  if [[ -n ${ORVELLA_CACHE:-} ]] && "${as_builder[@]}" mkdir -p "$ORVELLA_CACHE/systems" 2>/dev/null; then
    tarballs=$ORVELLA_CACHE/systems
  fi
  "${as_builder[@]}" mkdir -p "$tarballs"
else
  need_root "piuparts (it installs the package into a bare system)" "skip the packages with ORVELLA_SKIP_PACKAGES=1"
  builder=$(id -un)
  as_builder=(env)
  tarballs=$cache/systems
  mkdir -p "$tarballs"
fi

# Subordinate ids for the user namespaces, only where the builder has none: the next
# 65536 after every range already given out.
for file in /etc/subuid /etc/subgid; do
  grep -q "^$builder:" "$file" 2>/dev/null && continue
  start=$(awk -F: 'BEGIN { end = 100000 } $2 + $3 > end { end = $2 + $3 } END { print end }' "$file" 2>/dev/null || echo 100000)
  option=--add-subuids
  [[ $file == /etc/subgid ]] && option=--add-subgids
  echo "debian-packages: giving $builder the subordinate ids $start-$((start + 65535)) in $file"
  "${as_root[@]}" usermod "$option" "$start-$((start + 65535))" "$builder" ||
    die "could not add subordinate ids for $builder to $file"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-debian.XXXXXX")
cleanup_work() {
  local job
  for job in "${pid[@]}"; do kill "$job" 2>/dev/null || true; done
  rm -rf "$work"
  # Run by root (or through sudo) in someone's work tree, the results are still theirs.
  ((EUID != 0)) || chown -R "$(stat -c %u:%g "$repo")" "$out" 2>/dev/null || true
}
declare -A pid=()
trap cleanup_work EXIT
# Only this script's files: the test command keeps other logs beside them.
rm -rf "$out/logs" "$out"/orvella[_-]* "$out"/installed-page-*.html
mkdir -p "$out/logs"

stage "the source package of $commit, version $version-$revision"
name=orvella-$version
git archive --format=tar --prefix="$name/" "$commit" -- . ':(exclude)debian' | xz -6 -T1 >"$work/orvella_$version.orig.tar.xz"
leaflet_version=$(node -p 'require("./package-lock.json").packages["node_modules/leaflet"].version')
integrity=$(node -p 'require("./package-lock.json").packages["node_modules/leaflet"].integrity')
(cd "$work" && npm pack --silent "leaflet@$leaflet_version" >/dev/null) ||
  die "npm pack leaflet@$leaflet_version failed (it needs the npm registry or npm's cache)"
[[ "sha512-$(openssl dgst -sha512 -binary "$work/leaflet-$leaflet_version.tgz" | base64 -w0)" == "$integrity" ]] ||
  die "npm's leaflet-$leaflet_version.tgz is not the tarball package-lock.json pins ($integrity)"
mv "$work/leaflet-$leaflet_version.tgz" "$work/orvella_$version.orig-leaflet.tar.gz"
git archive --format=tar --prefix="$name/" "$commit" debian >"$work/debian.tar"
[[ -z $builder_home ]] || chown -R "$builder:" "$work"
# From here on in the work folder: the builder may have no way into the tree's.
cd "$work"
# shellcheck disable=SC2016 # the inner bash expands its own arguments
"${as_builder[@]}" bash -c '
  set -euo pipefail
  umask 022
  cd "$1"
  tar -xJf "orvella_$2.orig.tar.xz"
  mkdir "orvella-$2/leaflet"
  tar -xzf "orvella_$2.orig-leaflet.tar.gz" -C "orvella-$2/leaflet" --strip-components=1
  tar -xf debian.tar
  dpkg-source -b "orvella-$2" >source.log
  rm -rf "orvella-$2" debian.tar' source "$work" "$version" ||
  die "dpkg-source could not make the source package"
dsc=$work/orvella_$version-$revision.dsc
cp "$dsc" "$work"/orvella_"$version".orig*.tar.* "$work/orvella_$version-$revision.debian.tar.xz" "$out/"

# sbuild fails the build when lintian fails.
# shellcheck disable=SC2016 # apt-get and sbuild expand these, not the shell
printf '$lintian_require_success = 1;\n1;\n' >"$work/sbuildrc"
[[ -z $builder_home ]] || chown "$builder:" "$work/sbuildrc"

# The release's systems come from the cache of system tarballs, made by the builder.
system_tarball_as=("${as_builder[@]}")

# One release, start to end; its log is build-packages/logs/RELEASE.log.
one_release() {
  local release=$1 debversion=$version-$revision${suffix[$1]}
  local buildd minbase
  # buildd for sbuild; minbase, compressed as piuparts reads it, for autopkgtest and piuparts.
  buildd=$(system_tarball "$tarballs" "$release" buildd tar.zst "" -updates -security)
  minbase=$(system_tarball "$tarballs" "$release" minbase tar.gz "" -updates -security)

  local n dir
  for n in 1 2; do
    dir=$work/$release-$n
    mkdir -p "$dir"
    [[ -z $builder_home ]] || chown "$builder:" "$dir"
  done
  local lint=(--run-lintian --lintian-opts="--fail-on error,warning"
    --lintian-opt="orvella_${debversion}_amd64.deb" --lintian-opt="orvella-dbgsym_${debversion}_amd64.deb")
  sbuild_in() {
    "${as_builder[@]}" SBUILD_CONFIG="$work/sbuildrc" sbuild --chroot-mode=unshare --chroot="$buildd" \
      --dist="$release" --arch=amd64 --arch-any --no-arch-all --no-source --no-run-piuparts --no-run-autopkgtest \
      --append-to-version="${suffix[$release]}" --binNMU-timestamp="$epoch" --maintainer="$maintainer" \
      --build-dir="$1" --nolog "${@:2}" "$dsc" >"$1/sbuild.log" 2>&1
  }
  stage "[$release] sbuild, with $release's lintian"
  if ! sbuild_in "$work/$release-1" "${lint[@]}"; then
    cp "$work/$release-1/sbuild.log" "$out/logs/$release-sbuild.log"
    grep -E '^(E|W): ' "$work/$release-1/sbuild.log" >&2 || tail -n 60 "$work/$release-1/sbuild.log" >&2
    die "sbuild or lintian failed for $release (log: build-packages/logs/$release-sbuild.log)"
  fi
  cp "$work/$release-1/sbuild.log" "$out/logs/$release-sbuild.log"
  sed -n '/^Running lintian/,/^Lintian run was successful/p' "$work/$release-1/sbuild.log"
  local deb=$work/$release-1/orvella_${debversion}_amd64.deb
  [[ -f $deb && -f $work/$release-1/orvella-dbgsym_${debversion}_amd64.deb ]] ||
    die "sbuild made no orvella_${debversion}_amd64.deb and its -dbgsym for $release"
  cp "$work/$release-1"/*.deb "$work/$release-1"/*.buildinfo "$work/$release-1"/*.changes "$out/"

  stage "[$release] the second build (in the background), and the package's files"
  sbuild_in "$work/$release-2" --no-run-lintian &
  local second=$!
  bash "$repo/tests/package/package_test.sh" "$deb" "$version" "$debversion" "$repo/README.md"

  stage "[$release] autopkgtest"
  local tests=$work/$release-autopkgtest status=0
  # Through a pipe: autopkgtest reopens /dev/stderr, which for a file would be root's.
  "${as_builder[@]}" autopkgtest --apt-upgrade --output-dir="$tests" "$dsc" "$deb" -- \
    unshare --release "$release" --arch amd64 --tarball "$minbase" 2>&1 | cat || status=$?
  cp -r "$tests" "$out/logs/$release-autopkgtest"
  ((status == 0)) || die "autopkgtest fails on $release (build-packages/logs/$release-autopkgtest/)"
  [[ ! -f $tests/artifacts/sample-page.html ]] || cp "$tests/artifacts/sample-page.html" "$out/installed-page-$release.html"

  stage "[$release] piuparts"
  # Its system unpacked in a folder that only root may enter, not in /tmp itself:
  # piuparts fails on any process with a file open inside it, and the test suite,
  # which may run meanwhile, reads what other users could read in /tmp.
  local piuparts_tmp
  piuparts_tmp=$("${as_root[@]}" mktemp -d /var/tmp/orvella-piuparts.XXXXXX)
  local piuparts=(piuparts --tmpdir="$piuparts_tmp" --basetgz="$minbase" --distribution="$release"
    --mirror="$mirror main" --no-upgrade-test --ignore=/var/cache/debconf/tmp.ci/)
  [[ -z $security ]] || piuparts+=(--extra-repo="deb $security $release-security main")
  local piuparts_status=0
  "${as_root[@]}" "${piuparts[@]}" "$deb" >"$out/logs/$release-piuparts.log" 2>&1 || piuparts_status=$?
  "${as_root[@]}" rmdir "$piuparts_tmp" || echo "debian-packages: piuparts left $piuparts_tmp behind" >&2
  if ((piuparts_status != 0)); then
    grep -E -A 8 ' (ERROR|FAIL):' "$out/logs/$release-piuparts.log" | head -n 40 >&2 || tail -n 40 "$out/logs/$release-piuparts.log" >&2
    die "piuparts fails $(basename "$deb") (build-packages/logs/$release-piuparts.log)"
  fi
  grep -E ' INFO: PASS:' "$out/logs/$release-piuparts.log" | sed 's/^[0-9.ms]* INFO: /piuparts: /'

  wait "$second" || { tail -n 40 "$work/$release-2/sbuild.log" >&2; die "the second sbuild of $release failed"; }
  local f same=1
  for f in "$work/$release-1"/*.deb; do
    if ! cmp -s "$f" "$work/$release-2/$(basename "$f")"; then
      same=0
      echo "debian-packages: $(basename "$f") differs between two builds" >&2
      diffoscope --text - "$f" "$work/$release-2/$(basename "$f")" 2>&1 | head -n 100 >&2 || true
    fi
  done
  ((same)) || die "the $release packages are not reproducible (above)"
  stage "[$release] done: $(cd "$work/$release-1" && echo *.deb), the same bytes from two builds"
}

for release in "${releases[@]}"; do
  # In a subshell, so that a failure ends only this release's job.
  (
    trap - EXIT
    one_release "$release"
  ) >"$out/logs/$release.log" 2>&1 &
  pid[$release]=$!
done
failed=()
for release in "${releases[@]}"; do
  status=0
  wait "${pid[$release]}" || status=$?
  echo "== $release (build-packages/logs/$release.log): exit status $status"
  cat "$out/logs/$release.log"
  ((status == 0)) || failed+=("$release")
done
((${#failed[@]} == 0)) || die "failed on: ${failed[*]}"
stage "done in $SECONDS s: build-packages/"
