#!/usr/bin/env bash
# Builds the program (not the test suite) if needed and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
ORVELLA_DEPS=build ORVELLA_BUILD_TARGET=orvella bash scripts/build.sh >&2
exec ./build/orvella
