#!/usr/bin/env bash
# Runs shellcheck on every shell script of the source tree at ROOT, as the tree is
# when the test runs: each *.sh, and each file in .ci/, debian/ and debian/tests/
# that starts with a shell's #! line. The options are in ROOT/.shellcheckrc.
#
# Usage: bash tests/shellcheck_scripts.sh ROOT
set -euo pipefail

root=${1:?usage: shellcheck_scripts.sh SOURCE_ROOT}
command -v shellcheck >/dev/null || {
  echo "shellcheck_scripts: shellcheck is missing (scripts/install-deps.sh test)" >&2
  exit 1
}
cd "$root"

scripts=()
# Build folders, installed copies and downloaded modules are not the tree's own.
while IFS= read -r -d '' file; do
  scripts+=("$file")
done < <(find . \( -path ./.git -o -path './build*' -o -path './obj-*' -o -name node_modules \
                   -o -path ./debian/.debhelper -o -path ./debian/tmp \) -prune \
                -o -type f -name '*.sh' -print0)
for file in .ci/* debian/* debian/tests/*; do
  [[ -f $file && $file != *.sh ]] || continue
  if head -n 1 "$file" | grep -Eq '^#! ?(/usr)?/bin/(env )?(ba|da)?sh( |$)'; then
    scripts+=("$file")
  fi
done
((${#scripts[@]} > 0)) || { echo "shellcheck_scripts: no scripts under $root" >&2; exit 1; }

if shellcheck "${scripts[@]}"; then
  echo "shellcheck: ${#scripts[@]} scripts, no findings"
else
  echo "shellcheck: findings above, in ${#scripts[@]} scripts checked" >&2
  exit 1
fi
