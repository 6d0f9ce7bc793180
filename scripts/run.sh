#!/usr/bin/env bash
# Installs what is missing, builds the program (not the test suite) if needed and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build >&2
ORVELLA_BUILD_TARGET=orvella bash scripts/build.sh >&2
exec ./build/orvella
