#!/usr/bin/env bash
# Installs Leaflet (embedded into every map page) and the page tests' browser driver
# into node_modules, exactly as pinned by package-lock.json, unless they are there.
# A copy of the lockfile is kept in node_modules once npm ci has finished, so a build
# with node_modules in place needs no network, and an interrupted or failed npm ci
# (which empties node_modules first) is tried again the next time.
set -euo pipefail
cd "$(dirname "$0")/.."

installed_lock=node_modules/.orvella-installed-lock.json
cmp -s package-lock.json "$installed_lock" 2>/dev/null && exit 0

command -v npm >/dev/null || {
  echo "node-modules: npm is missing: run scripts/install-deps.sh" >&2
  exit 1
}
if ! npm ci --no-audit --no-fund >&2; then
  echo "node-modules: 'npm ci' failed, so Leaflet and the page tests' browser driver are" \
    "not installed (npm's message is above; it needs the npm registry). node_modules is" \
    "incomplete; the next build tries again." >&2
  exit 1
fi
cp package-lock.json "$installed_lock"
