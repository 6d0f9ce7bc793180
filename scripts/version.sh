#!/usr/bin/env bash
# Prints Orvella's version: the one set by project(orvella VERSION ...) in CMakeLists.txt.
set -euo pipefail
version=$(sed -nE 's/^project\(orvella VERSION ([0-9.]+) .*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
[[ -n $version ]] || { echo "version: CMakeLists.txt has no line 'project(orvella VERSION X.Y.Z ...)'" >&2; exit 1; }
echo "$version"
