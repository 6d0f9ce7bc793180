#!/usr/bin/env bash
# Installs what is missing, then configures and builds Orvella into build/.
# Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

# ORVELLA_DEPS names the package groups to make sure of (scripts/install-deps.sh).
bash scripts/install-deps.sh ${ORVELLA_DEPS:-build test}

bash scripts/node-modules.sh

build_dir=${ORVELLA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${ORVELLA_BUILD_TYPE:-RelWithDebInfo}" "$@"
# ORVELLA_BUILD_TARGET builds one target (and what it needs) instead of everything.
cmake --build "$build_dir" --parallel "$(nproc)" ${ORVELLA_BUILD_TARGET:+--target "$ORVELLA_BUILD_TARGET"}
