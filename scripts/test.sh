#!/usr/bin/env bash
# Builds Orvella with warnings as errors and runs every test, under a private
# Xvfb display for the window tests and Debian's Chromium for the page tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh -DORVELLA_WERROR=ON
bash scripts/with-xvfb.sh ctest --test-dir build --output-on-failure --parallel 2 "$@"
