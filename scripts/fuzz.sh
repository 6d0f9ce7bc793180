#!/usr/bin/env bash
# Fuzzes one target for a number of minutes:
#   scripts/fuzz.sh [--instrumented-exiv2[=RELEASE]] photo_geotags|capture_time|http_request MINUTES
# MINUTES 0 only builds the target.
# New interesting inputs go to a scratch corpus; crashes are written to fuzz/findings/.
#
# --instrumented-exiv2 links the target to an Exiv2 built from Debian's own source
# package with ASan, UBSan and coverage, so that libFuzzer is also guided through
# Exiv2's decoder (built once by scripts/instrumented-exiv2.sh). RELEASE (default:
# this machine's) names the Debian release whose Exiv2 is built, e.g. trixie's 0.28 on
# bookworm; the fuzz build then goes to build-fuzz-exiv2-RELEASE/ and findings are
# named RELEASE-crash-..., so that runs against two releases can go side by side.
#
# --debian-root=RELEASE fuzzes inside a bare Debian root of RELEASE (scripts/bare-root.sh)
# against that release's own Exiv2 package, for a release whose source package cannot
# be had to build an instrumented one: libFuzzer is then guided by Orvella's code
# alone, and the sanitizers watch Orvella's code and every allocation. The root is kept
# at root-runs/fuzz-RELEASE in the cache with its packages and its build-fuzz/, and gets
# a clone of the commit (not uncommitted changes); the run's corpus is copied out to
# build-fuzz-root-RELEASE/corpus-TARGET and its findings to fuzz/findings/RELEASE-root-*.
# ORVELLA_FUZZ_JOBS (default 1) sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/fuzz.sh [--instrumented-exiv2[=RELEASE] | --debian-root=RELEASE] photo_geotags|capture_time|http_request MINUTES"
instrumented=0
release=""
root_release=""
case ${1:-} in
  --instrumented-exiv2) instrumented=1; shift ;;
  --instrumented-exiv2=*) instrumented=1; release=${1#*=}; shift ;;
  --debian-root=*) root_release=${1#*=}; shift ;;
  -*) echo "$usage" >&2; exit 2 ;;
esac
target=${1:?$usage}
minutes=${2:-5}
jobs=${ORVELLA_FUZZ_JOBS:-1}
if ((instrumented)) && [[ -z $release ]]; then
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}")
fi
[[ -z $release || $release =~ ^[a-z]+$ ]] || { echo "$usage" >&2; exit 2; }
[[ -z $root_release || $root_release =~ ^[a-z]+$ ]] || { echo "$usage" >&2; exit 2; }
[[ $target =~ ^[a-z_]+$ && -d fuzz/corpus/$target && $minutes =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }
# A slow input is a finding (-timeout), as is one that needs more than a photo should.
fuzz_flags=(-max_total_time=$((minutes * 60)) -rss_limit_mb=1024 -timeout=5)

if [[ -n $root_release ]]; then
  cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella}
  root=$cache/root-runs/fuzz-$root_release
  mkdir -p "$cache/root-runs"
  # One run at a time in a root: each run mounts and unmounts its /proc, /sys and /dev.
  exec 9>"$root.lock"
  flock 9
  [[ -f $root/.orvella-bare-root ]] || bash scripts/bare-root.sh copy "$root_release" "$root"
  [[ -d $root/srv/orvella/.git ]] || git clone -q --no-hardlinks "$PWD" "$root/srv/orvella"
  git -C "$root/srv/orvella" fetch -q "$PWD" HEAD
  git -C "$root/srv/orvella" checkout -q --detach FETCH_HEAD
  echo "fuzz: $target in the $root_release root at $root, commit $(git rev-parse --short HEAD)" >&2
  status=0
  bash scripts/bare-root.sh run "$root" /bin/bash -c '
    set -euo pipefail
    cd /srv/orvella
    target=$1 jobs=$2 minutes=$3
    shift 3
    bash scripts/install-deps.sh build extra >&2
    bash scripts/node-modules.sh
    cmake --preset fuzz >/dev/null
    cmake --build build-fuzz --target "fuzz_$target" --parallel "$jobs"
    ((minutes > 0)) || exit 0
    echo "fuzz: Exiv2 $(pkg-config --modversion exiv2) of the system" >&2
    work=build-fuzz/corpus-$target
    mkdir -p "$work" fuzz/findings
    cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
    ASAN_OPTIONS=detect_leaks=1 ./build-fuzz/fuzz/"fuzz_$target" "$@" \
      -artifact_prefix=fuzz/findings/ "$work" fuzz/corpus/"$target"
  ' _ "$target" "$jobs" "$minutes" "${fuzz_flags[@]}" || status=$?
  out=build-fuzz-root-$root_release/corpus-$target
  mkdir -p "$out" fuzz/findings
  cp -n "$root/srv/orvella/build-fuzz/corpus-$target"/* "$out"/ 2>/dev/null || true
  for finding in "$root/srv/orvella/fuzz/findings"/*; do
    [[ -e $finding ]] || continue
    cp -n "$finding" "fuzz/findings/$root_release-root-$(basename "$finding")"
  done
  echo "fuzz: the run's corpus is in $out; findings, if any, in fuzz/findings/" >&2
  exit "$status"
fi

bash scripts/install-deps.sh build test extra
bash scripts/node-modules.sh

preset=fuzz
build="build-fuzz"
findings=fuzz/findings/
if ((instrumented)); then
  ORVELLA_INSTRUMENTED_EXIV2=$(bash scripts/instrumented-exiv2.sh "$release") || {
    echo "fuzz: no instrumented Exiv2 of $release (see above); scripts/fuzz.sh --debian-root=$release" \
      "fuzzes against that release's own Exiv2 package instead" >&2
    exit 1
  }
  export ORVELLA_INSTRUMENTED_EXIV2
  preset=fuzz-exiv2
  build=build-fuzz-exiv2-$release
  findings=fuzz/findings/$release-
fi
cmake --preset "$preset" -B "$build" >/dev/null
cmake --build "$build" --target "fuzz_$target" --parallel "$jobs"
((minutes > 0)) || exit 0

work=$build/corpus-$target
mkdir -p "$work" fuzz/findings
cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1 "./$build/fuzz/fuzz_$target" "${fuzz_flags[@]}" \
  -artifact_prefix="$findings" "$work" fuzz/corpus/"$target"
