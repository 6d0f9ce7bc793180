#!/usr/bin/env bash
# Installs what is missing, then configures and builds Orvella into build/.
# Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Leaflet (embedded into every map page) and the page tests' browser driver,
# exactly as pinned by package-lock.json. Skipped when already in place.
if ! cmp -s package-lock.json node_modules/.package-lock.json 2>/dev/null; then
  npm ci --no-audit --no-fund
fi

build_dir=${ORVELLA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${ORVELLA_BUILD_TYPE:-RelWithDebInfo}" "$@"
# ORVELLA_BUILD_TARGET builds one target (and what it needs) instead of everything.
cmake --build "$build_dir" --parallel "$(nproc)" ${ORVELLA_BUILD_TARGET:+--target "$ORVELLA_BUILD_TARGET"}
