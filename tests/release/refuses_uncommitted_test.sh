#!/usr/bin/env bash
# release.sh makes releases of commits only: a changed or a new file stops it at once,
# before anything is built, with a message that says so and names the file.
# Usage: refuses_uncommitted_test.sh RELEASE_SH
set -euo pipefail
release=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "refuses uncommitted: $*" >&2; exit 1; }

# A repository with what release.sh reads before its check.
repo=$work/repo
mkdir -p "$repo/scripts"
cp "$release" "$(dirname "$release")/version.sh" "$(dirname "$release")/jobs.sh" "$repo/scripts/"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(orvella VERSION 9.8.7 LANGUAGES CXX)\n' >"$repo/CMakeLists.txt"
git -C "$repo" init -q
git -C "$repo" -c user.name=Test -c user.email=test@example.org add -A
git -C "$repo" -c user.name=Test -c user.email=test@example.org commit -qm "a commit"

expect_refusal() {
  local what=$1 name=$2 status=0
  bash "$repo/scripts/release.sh" >"$work/out" 2>&1 || status=$?
  ((status != 0)) || fail "release.sh went on with $what"
  grep -q "uncommitted changes" "$work/out" || fail "with $what the message does not say why: $(cat "$work/out")"
  grep -qF "$name" "$work/out" || fail "with $what the message does not name $name: $(cat "$work/out")"
  [[ ! -e $repo/dist && ! -e $repo/build-release ]] || fail "with $what release.sh made dist/ or build-release/"
}

echo "# changed" >>"$repo/CMakeLists.txt"
expect_refusal "a changed file" CMakeLists.txt
git -C "$repo" checkout -q CMakeLists.txt

echo "new" >"$repo/notes.txt"
expect_refusal "a new file" notes.txt
echo "refuses uncommitted: ok"
