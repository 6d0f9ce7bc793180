#!/usr/bin/env bash
# Fuzzes one target for a number of minutes: scripts/fuzz.sh photo_geotags 10
# New interesting inputs go to a scratch corpus; crashes are written to fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh photo_geotags|capture_time|http_request MINUTES}
minutes=${2:-5}

bash scripts/install-deps.sh
if ! cmp -s package-lock.json node_modules/.package-lock.json 2>/dev/null; then
  npm ci --no-audit --no-fund
fi
cmake --preset fuzz >/dev/null
cmake --build build-fuzz --target "fuzz_$target" --parallel "$(nproc)"

work=build-fuzz/corpus-$target
mkdir -p "$work" fuzz/findings
cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1 ./build-fuzz/fuzz/"fuzz_$target" \
  -max_total_time=$((minutes * 60)) -rss_limit_mb=1024 -timeout=5 \
  -artifact_prefix=fuzz/findings/ "$work" fuzz/corpus/"$target"
