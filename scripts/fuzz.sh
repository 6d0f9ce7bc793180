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
# --debian-root=RELEASE fuzzes on a fresh bare Debian system of RELEASE
# (scripts/bare-root.sh, no root needed) against that release's own Exiv2 package, for
# a release whose source package cannot be had to build an instrumented one: libFuzzer
# is then guided by Orvella's code alone, and the sanitizers watch Orvella's code and
# every allocation. The system gets a clone of the commit (not uncommitted changes)
# and the corpus of earlier runs, installs its packages and builds the target (a few
# minutes) and is thrown away after; the run's corpus is copied out to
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
  work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-fuzz-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  trap 'exit 143' TERM INT HUP
  git clone -q --no-hardlinks "$PWD" "$work/orvella"
  out=build-fuzz-root-$root_release/corpus-$target
  mkdir -p "$out" "$work/orvella/build-fuzz/corpus-$target" "$work/out" fuzz/findings
  # The corpus of earlier runs goes on growing.
  cp -n "$out"/* "$work/orvella/build-fuzz/corpus-$target/" 2>/dev/null || true
  echo "fuzz: $target on a bare $root_release system, commit $(git rev-parse --short HEAD)" >&2
  status=0
  bash scripts/bare-root.sh run "$root_release" "$work/orvella" "$work/out" /bin/bash -c '
    set -euo pipefail
    target=$1 jobs=$2 minutes=$3
    shift 3
    bash scripts/install-deps.sh build extra >&2
    bash scripts/node-modules.sh
    cmake --preset fuzz >/dev/null
    cmake --build build-fuzz --target "fuzz_$target" --parallel "$jobs"
    ((minutes > 0)) || exit 0
    echo "fuzz: Exiv2 $(pkg-config --modversion exiv2) of the system" >&2
    work=build-fuzz/corpus-$target
    cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
    mkdir -p /srv/out/findings
    status=0
    ASAN_OPTIONS=detect_leaks=1 ./build-fuzz/fuzz/"fuzz_$target" "$@" \
      -artifact_prefix=/srv/out/findings/ "$work" fuzz/corpus/"$target" || status=$?
    cp -r "$work" /srv/out/corpus
    exit "$status"
  ' _ "$target" "$jobs" "$minutes" "${fuzz_flags[@]}" || status=$?
  cp -n "$work/out/corpus"/* "$out"/ 2>/dev/null || true
  for finding in "$work/out/findings"/*; do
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
