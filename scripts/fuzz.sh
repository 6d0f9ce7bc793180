#!/usr/bin/env bash
# Fuzzes one target for a number of minutes: scripts/fuzz.sh [--instrumented-exiv2] photo_geotags 10
# New interesting inputs go to a scratch corpus; crashes are written to fuzz/findings/.
#
# --instrumented-exiv2 links the target to an Exiv2 built from Debian's own source
# package with ASan, UBSan and coverage, so that libFuzzer is also guided through
# Exiv2's decoder (built once by scripts/instrumented-exiv2.sh); the fuzz build
# then goes to build-fuzz-exiv2/.
# ORVELLA_FUZZ_JOBS (default 1) sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

instrumented=0
if [[ ${1:-} == --instrumented-exiv2 ]]; then
  instrumented=1
  shift
fi
target=${1:?usage: scripts/fuzz.sh [--instrumented-exiv2] photo_geotags|capture_time|http_request MINUTES}
minutes=${2:-5}
jobs=${ORVELLA_FUZZ_JOBS:-1}

bash scripts/install-deps.sh build test extra
bash scripts/node-modules.sh

preset=fuzz
if ((instrumented)); then
  ORVELLA_INSTRUMENTED_EXIV2=$(bash scripts/instrumented-exiv2.sh)
  export ORVELLA_INSTRUMENTED_EXIV2
  preset=fuzz-exiv2
fi
build=build-$preset
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target "fuzz_$target" --parallel "$jobs"

work=$build/corpus-$target
mkdir -p "$work" fuzz/findings
cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1 ./"$build"/fuzz/"fuzz_$target" \
  -max_total_time=$((minutes * 60)) -rss_limit_mb=1024 -timeout=5 \
  -artifact_prefix=fuzz/findings/ "$work" fuzz/corpus/"$target"
