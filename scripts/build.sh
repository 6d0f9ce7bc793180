#!/usr/bin/env bash
# Configures and builds Orvella into build/ with the CMake preset "default" (release
# with debug info, warnings as errors), after Leaflet (scripts/node-modules.sh).
# The Debian packages it needs come first: scripts/run.sh and scripts/test.sh install
# them (scripts/install-deps.sh). Extra arguments go to CMake's configure step;
# ORVELLA_BUILD_TARGET builds one target (and what it needs) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/node-modules.sh

build_dir=${ORVELLA_BUILD_DIR:-build}
cmake --preset default -B "$build_dir" "$@"
cmake --build "$build_dir" --parallel "$(nproc)" ${ORVELLA_BUILD_TARGET:+--target "$ORVELLA_BUILD_TARGET"}
