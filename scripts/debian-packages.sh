#!/usr/bin/env bash
# Orvella's Debian packages, made and tested with Debian's own tools, for Debian 12
# (bookworm) and 13 (trixie) side by side:
#
#   debian-packages.sh [RELEASE...]      (bookworm, trixie; both without arguments)
#
# From the commit checked out here it makes one Debian source package (debian/, with
# Leaflet as a second upstream tarball: `npm pack`, checked against package-lock.json,
# repacked by mk-origtargz without the files debian/copyright excludes), checks that
# the upstream tarball alone (no debian/) configures, builds and passes its unit tests,
# then, for each release:
#   1. sbuild, in unshare mode, from an mmdebstrap tarball of the release (Leaflet
#      built from its source, the unit tests run), with that release's own lintian
#      (errors and warnings fail) on the source package and every binary package:
#      orvella_VERSION+ds-1+debNN_amd64.deb and its -dbgsym;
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
# The source package's version (1.2.0+ds-1), whose upstream part names the orig tarballs.
debversion=$(bash scripts/debian-version.sh) ||
  die "debian/changelog is not of version $version (above)"
upstream=${debversion%-*}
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

stage "the source package of $commit, version $debversion"
name=orvella-$upstream
git archive --format=tar --prefix="$name/" "$commit" -- . ':(exclude)debian' | xz -6 -T1 >"$work/orvella_$upstream.orig.tar.xz"
leaflet_tgz=$(bash scripts/leaflet-tarball.sh "$work") || die "no Leaflet tarball (above)"
# The component tarball as uscan would make it: the excluded files deleted from npm's
# tarball, every other entry kept as it is (the same bytes every time).
mkdir "$work/copyright"
git show "$commit:debian/copyright" >"$work/copyright/copyright"
if ! mk-origtargz --package orvella --version "$version" --repack-suffix +ds --component leaflet \
  --copyright-file "$work/copyright/copyright" --compression xz --directory "$work" \
  "$leaflet_tgz" >"$work/mk-origtargz.log" 2>&1; then
  cat "$work/mk-origtargz.log" >&2
  die "mk-origtargz could not repack $leaflet_tgz"
fi
[[ -f $work/orvella_$upstream.orig-leaflet.tar.xz ]] ||
  die "mk-origtargz made no orvella_$upstream.orig-leaflet.tar.xz: debian/changelog's" \
    "$upstream should end in +ds, as the repacked Leaflet tarball's name does"
rm -rf "$work/copyright"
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
  tar -xJf "orvella_$2.orig-leaflet.tar.xz" -C "orvella-$2/leaflet" --strip-components=1
  tar -xf debian.tar
  dpkg-source -b "orvella-$2" >source.log
  rm -rf "orvella-$2" debian.tar' source "$work" "$upstream" ||
  die "dpkg-source could not make the source package"
dsc=$work/orvella_$debversion.dsc
cp "$dsc" "$work"/orvella_"$upstream".orig*.tar.* "$work/orvella_$debversion.debian.tar.xz" "$out/"

# sbuild fails the build when lintian fails.
# shellcheck disable=SC2016 # apt-get and sbuild expand these, not the shell
printf '$lintian_require_success = 1;\n1;\n' >"$work/sbuildrc"
[[ -z $builder_home ]] || chown "$builder:" "$work/sbuildrc"

# The release's systems come from the cache of system tarballs, made by the builder.
system_tarball_as=("${as_builder[@]}")

# The upstream tarball as one without debian/ builds it: configured with Leaflet's npm
# package beside it, built, and its unit tests run (the rest need a display, browsers
# or the network, and stay with the test command).
upstream_alone() {
  local dir=$work/upstream-alone
  mkdir -p "$dir/leaflet"
  tar -xJf "$work/orvella_$upstream.orig.tar.xz" -C "$dir"
  [[ ! -e $dir/$name/debian ]] || die "orvella_$upstream.orig.tar.xz has a debian/ folder"
  tar -xzf "$leaflet_tgz" -C "$dir/leaflet" --strip-components=1
  stage "the upstream tarball alone: configure, build, unit tests"
  local tarball=orvella_$upstream.orig.tar.xz
  cmake -S "$dir/$name" -B "$dir/build" -DORVELLA_LEAFLET_DIR="$dir/leaflet" \
    >"$dir/configure.log" 2>&1 || { tail -n 30 "$dir/configure.log"; die "$tarball does not configure alone"; }
  cmake --build "$dir/build" --parallel 2 >"$dir/build.log" 2>&1 ||
    { grep -E -m 20 'error|Error' "$dir/build.log"; die "$tarball does not build alone"; }
  ctest --test-dir "$dir/build" --label-regex '^unit$' --no-tests=error --output-on-failure \
    --parallel 2 || die "the unit tests of $tarball fail"
  stage "the upstream tarball alone configures, builds and passes its unit tests"
}

# One release, start to end; its log is build-packages/logs/RELEASE.log.
one_release() {
  local release=$1 debversion=$debversion${suffix[$1]}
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
  # The unshare testbed offers no isolation-container (it shares this machine's network
  # namespace); sample-photos, which asks for it, listens only on a loopback port it
  # picks at random, so it runs here all the same.
  "${as_builder[@]}" autopkgtest --apt-upgrade --ignore-restrictions=isolation-container \
    --output-dir="$tests" "$dsc" "$deb" -- \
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

(
  trap - EXIT
  upstream_alone
) >"$out/logs/upstream-alone.log" 2>&1 &
pid[upstream]=$!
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
status=0
wait "${pid[upstream]}" || status=$?
echo "== the upstream tarball alone (build-packages/logs/upstream-alone.log): exit status $status"
cat "$out/logs/upstream-alone.log"
((status == 0)) || failed+=("the upstream tarball alone")
((${#failed[@]} == 0)) || die "failed on: ${failed[*]}"
stage "done in $SECONDS s: build-packages/"
