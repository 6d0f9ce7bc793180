#!/usr/bin/env bash
# Builds Orvella if needed and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >&2
exec ./build/orvella
