#!/usr/bin/env bash
# Fuzzes one target for a number of minutes:
#   scripts/fuzz.sh [--instrumented-exiv2[=RELEASE]] photo_geotags|capture_time|http_request MINUTES
# New interesting inputs go to a scratch corpus; crashes are written to fuzz/findings/.
#
# --instrumented-exiv2 links the target to an Exiv2 built from Debian's own source
# package with ASan, UBSan and coverage, so that libFuzzer is also guided through
# Exiv2's decoder (built once by scripts/instrumented-exiv2.sh). RELEASE (default:
# this machine's) names the Debian release whose Exiv2 is built, e.g. trixie's 0.28 on
# bookworm; the fuzz build then goes to build-fuzz-exiv2-RELEASE/ and findings are
# named RELEASE-crash-..., so that runs against two releases can go side by side.
# ORVELLA_FUZZ_JOBS (default 1) sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/fuzz.sh [--instrumented-exiv2[=RELEASE]] photo_geotags|capture_time|http_request MINUTES"
instrumented=0
release=""
case ${1:-} in
  --instrumented-exiv2) instrumented=1; shift ;;
  --instrumented-exiv2=*) instrumented=1; release=${1#*=}; shift ;;
  -*) echo "$usage" >&2; exit 2 ;;
esac
target=${1:?$usage}
minutes=${2:-5}
jobs=${ORVELLA_FUZZ_JOBS:-1}
if ((instrumented)) && [[ -z $release ]]; then
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}")
fi
[[ -z $release || $release =~ ^[a-z]+$ ]] || { echo "$usage" >&2; exit 2; }

bash scripts/install-deps.sh build test extra
bash scripts/node-modules.sh

build=build-fuzz
findings=fuzz/findings/
if ((instrumented)); then
  prefix=$(bash scripts/instrumented-exiv2.sh "$release")
  build=build-fuzz-exiv2-$release
  findings=fuzz/findings/$release-
  PKG_CONFIG_PATH="$prefix/lib/pkgconfig" cmake --preset fuzz -B "$build" >/dev/null
else
  cmake --preset fuzz >/dev/null
fi
cmake --build "$build" --target "fuzz_$target" --parallel "$jobs"

work=$build/corpus-$target
mkdir -p "$work" fuzz/findings
cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1 ./"$build"/fuzz/"fuzz_$target" \
  -max_total_time=$((minutes * 60)) -rss_limit_mb=1024 -timeout=5 \
  -artifact_prefix="$findings" "$work" fuzz/corpus/"$target"
