#!/usr/bin/env bash
# Installs what is missing, then configures and builds Orvella into build/.
# Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Leaflet (embedded into every map page) and the page tests' browser driver,
# exactly as pinned by package-lock.json. A copy of the lockfile is kept in
# node_modules once npm ci has finished, so a build with node_modules in place needs
# no network, and an interrupted or failed npm ci (which empties node_modules first)
# is tried again by the next build.
installed_lock=node_modules/.orvella-installed-lock.json
if ! cmp -s package-lock.json "$installed_lock" 2>/dev/null; then
  if ! npm ci --no-audit --no-fund; then
    echo "build: 'npm ci' failed, so Leaflet and the page tests' browser driver are not" \
      "installed (see npm's message above; it needs the npm registry). node_modules is" \
      "incomplete; the next build tries again." >&2
    exit 1
  fi
  cp package-lock.json "$installed_lock"
fi

build_dir=${ORVELLA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${ORVELLA_BUILD_TYPE:-RelWithDebInfo}" "$@"
# ORVELLA_BUILD_TARGET builds one target (and what it needs) instead of everything.
cmake --build "$build_dir" --parallel "$(nproc)" ${ORVELLA_BUILD_TARGET:+--target "$ORVELLA_BUILD_TARGET"}
