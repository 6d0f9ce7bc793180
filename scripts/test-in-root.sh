#!/usr/bin/env bash
# The Linux release pass on a bare Debian system, as a new user's machine runs it:
#
#   test-in-root.sh RELEASE      (bookworm or trixie)
#
# 1. A fresh copy of the cached bare root (scripts/bare-root.sh) gets a fresh clone
#    of the commit under test and runs the README's test command in it, which
#    installs the root's own packages with scripts/install-deps.sh (the sanitizer
#    pass and the Windows stage stay on the host).
# 2. The root builds the Debian package with cpack; it is copied out into
#    ${ORVELLA_PACKAGE_OUT:-build-packages}/.
# 3. Another fresh copy of the bare root installs that package with apt-get, as a
#    user would, and tests/package/apt_install_test.sh checks it there.
# Both roots are unmounted and removed at the end, also when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

release=${1:?usage: scripts/test-in-root.sh bookworm|trixie}
commit=$(git rev-parse HEAD)
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "test-in-root: note: uncommitted changes are not tested in the $release root;" \
    "it gets a clone of $commit" >&2
fi

cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella}
runs=$cache/root-runs
mkdir -p "$runs"
build_root=$runs/$release-build-$$
install_root=$runs/$release-install-$$
out=$repo/${ORVELLA_PACKAGE_OUT:-build-packages}

cleanup() {
  bash scripts/bare-root.sh remove "$build_root" || true
  bash scripts/bare-root.sh remove "$install_root" || true
}
trap cleanup EXIT
# A signal ends the run at once; bare-root.sh unmounts on its own way out.
trap 'exit 130' INT TERM HUP

stage() { echo "== [$release root] $* ($(date -u +%H:%M:%S))"; }

stage "a fresh bare root with a clone of $commit"
bash scripts/bare-root.sh copy "$release" "$build_root"
git clone -q --no-hardlinks "$repo" "$build_root/root/orvella"
git -C "$build_root/root/orvella" checkout -q --detach "$commit"

stage "the README's test command"
bash scripts/bare-root.sh run "$build_root" /bin/bash -c \
  'cd /root/orvella && ORVELLA_SKIP_SANITIZE=1 ORVELLA_SKIP_WINDOWS=1 ORVELLA_SKIP_ROOTS=1 ORVELLA_SKIP_REPRODUCIBLE=1 bash scripts/test.sh'

stage "the Debian package"
bash scripts/bare-root.sh run "$build_root" /bin/bash -c \
  'cd /root/orvella && rm -rf /root/package && cpack -G DEB --config build/CPackConfig.cmake -B /root/package >/root/cpack.log 2>&1 || { cat /root/cpack.log; exit 1; }'
debs=("$build_root"/root/package/orvella_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "test-in-root: expected one package, found: ${debs[*]}" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/orvella_*+"${debs[0]##*+}"
cp "${debs[0]}" "$out/"
deb=$out/$(basename "${debs[0]}")
echo "$(basename "$deb")"
bash scripts/bare-root.sh remove "$build_root"

stage "installing the package with apt-get in another bare root"
bash scripts/bare-root.sh copy "$release" "$install_root"
cp "$deb" tests/package/apt_install_test.sh "$install_root/root/"
bash scripts/bare-root.sh run "$install_root" /bin/bash /root/apt_install_test.sh "/root/$(basename "$deb")"
stage "done"
