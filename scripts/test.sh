#!/usr/bin/env bash
# Runs every test, in the stages of the table below, in its order:
# 1. release: Orvella built with warnings as errors and its whole suite (CMake preset
#    "default": the window tests start their own Xvfb display, the page tests Debian's
#    Chromium, Firefox ESR and WebKitGTK).
# 2. packages: the Debian packages of the commit, for Debian 12 and 13, made and tested
#    with Debian's own tools (scripts/debian-packages.sh: sbuild, each release's
#    lintian, a second build that must give the same bytes, autopkgtest, piuparts;
#    results and logs in build-packages/), in the background beside the sanitizer pass,
#    since it waits mostly for the archive; only piuparts needs root.
# 3. sanitize: the suite again built with AddressSanitizer + UBSan (the CMake workflow
#    preset "sanitize": configure, build, test; the fuzz corpus replay included, the
#    page tests in Chromium only).
# 4. windows: the Windows build's tests under Wine (scripts/test-windows.sh).
# 5. roots: the README's run and test commands on a bare Debian 12 and a bare Debian 13
#    system side by side (scripts/test-in-root.sh), made and entered without root
#    (mmdebstrap in unshare mode; an ordinary user needs subordinate ids in
#    /etc/subuid), and the sample photos' page they write, and the installed packages'
#    page, compared with this one's. Their tarballs are made meanwhile.
# A stage's variable set to 1 skips it (ORVELLA_SKIP_PACKAGES also by its older name,
# ORVELLA_SKIP_REPRODUCIBLE). Caches are the invoking user's (~/.cache/orvella). Extra
# arguments go to the release pass's ctest and the Windows tests' (the workflow preset
# takes none: the sanitizer pass runs its whole suite).
#
#   test.sh --skips-on-bare-systems   prints the variables that skip, in the bare
#                                     systems' run of this command, the stages marked
#                                     "skip" there
set -euo pipefail
cd "$(dirname "$0")/.."

# The stages. "skipped by": the variable that skips the stage when 1. "bare": whether
# the bare systems' run of this command has the stage too. "steps": the functions
# STAGE_STEP below; a step runs at its stage's place in this order or, marked @first,
# before every stage, or, marked @STAGE, right after STAGE's place, overlapping it.
stage_table='
# stage    skipped by              install-deps      bare  steps
release    -                       build,test        run   run
packages   ORVELLA_SKIP_PACKAGES   packages          skip  root@first start end@sanitize
sanitize   ORVELLA_SKIP_SANITIZE   -                 skip  run
windows    ORVELLA_SKIP_WINDOWS    windows,release   skip  run
roots      ORVELLA_SKIP_ROOTS      roots             skip  check@first start@first run
'
# The older name of ORVELLA_SKIP_PACKAGES, which the README still gives.
# shellcheck disable=SC2034 # read through the table
[[ ${ORVELLA_SKIP_REPRODUCIBLE:-0} != 1 ]] || ORVELLA_SKIP_PACKAGES=1

declare -a stage_names=()
declare -A stage_skip=() stage_groups=() stage_bare=() stage_steps=()
while read -r name skip groups bare steps; do
  [[ -n $name && $name != '#'* ]] || continue
  stage_names+=("$name")
  stage_skip[$name]=$skip stage_groups[$name]=$groups
  stage_bare[$name]=$bare stage_steps[$name]=$steps
done <<<"$stage_table"

skipped() { [[ ${stage_skip[$1]} != - && ${!stage_skip[$1]:-0} == 1 ]]; }

if [[ ${1:-} == --skips-on-bare-systems ]]; then
  for name in "${stage_names[@]}"; do
    [[ ${stage_bare[$name]} == skip ]] && echo "${stage_skip[$name]}=1"
  done
  exit 0
fi

ctest_args=("$@")
cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella}
source scripts/jobs.sh

release_run() {
  # ORVELLA_PAGE_ENGINES (e.g. "chromium") narrows the engines the page tests run in.
  bash scripts/build.sh ${ORVELLA_PAGE_ENGINES:+"-DORVELLA_PAGE_ENGINES=$ORVELLA_PAGE_ENGINES"}
  ctest --preset default "${ctest_args[@]+"${ctest_args[@]}"}"
}

packages_root() {
  need_root "piuparts, in the Debian packages' stage" "skip it with ORVELLA_SKIP_PACKAGES=1"
}

# The packages' stage waits mostly for the archive and builds on one core a release, so
# it runs beside the sanitizer pass; not beside the release pass, whose page tests in
# WebKitGTK start less reliably on a machine this busy.
packages_start() {
  mkdir -p build-packages
  start_background build-packages/debian-packages.log bash scripts/debian-packages.sh
  packages_pid=$!
}
packages_end() {
  echo "== the Debian packages: sbuild, lintian, reproducibility, autopkgtest, piuparts =="
  local status=0
  wait "$packages_pid" || status=$?
  cat build-packages/debian-packages.log
  ((status == 0)) || { echo "test: the Debian packages' stage failed (above)" >&2; exit 1; }
}

sanitize_run() {
  echo "== the suite again under AddressSanitizer and UndefinedBehaviorSanitizer =="
  ((${#ctest_args[@]} == 0)) ||
    echo "test: note: the sanitizer pass runs its whole suite (its workflow preset takes" \
      "no ctest arguments)"
  CMAKE_BUILD_PARALLEL_LEVEL=$(nproc) cmake --workflow --preset sanitize
}

windows_run() {
  echo "== the Windows build's tests under Wine =="
  bash scripts/with-xvfb.sh bash scripts/test-windows.sh "${ctest_args[@]+"${ctest_args[@]}"}"
}

# Asked first, so that a missing permission stops the command before half an hour of
# other stages rather than after them.
roots_check() { bash scripts/bare-root.sh check; }

# The bare systems are made (or found in the cache) meanwhile: mmdebstrap waits mostly
# for the archive, while the builds here use the cores.
declare -A base_pid
roots_start() {
  local release
  mkdir -p build-packages
  for release in bookworm trixie; do
    start_background "build-packages/$release-base.log" bash scripts/bare-root.sh base "$release"
    base_pid[$release]=$!
  done
}

roots_run() {
  echo "== the README's commands on a bare Debian 12 and a bare Debian 13 system, side by side =="
  local release status
  for release in bookworm trixie; do
    if ! wait "${base_pid[$release]}"; then
      cat "build-packages/$release-base.log" >&2
      echo "test: could not make the bare $release system (above)" >&2
      exit 1
    fi
  done
  # Side by side: one system's package downloads and installs overlap the other's build.
  declare -A stage_pid
  for release in bookworm trixie; do
    start_background "build-packages/$release.log" bash scripts/test-in-root.sh "$release"
    stage_pid[$release]=$!
  done
  local failed=()
  for release in bookworm trixie; do
    status=0
    wait "${stage_pid[$release]}" || status=$?
    echo "== the $release system's stage (build-packages/$release.log), exit status $status =="
    cat "build-packages/$release.log"
    ((status == 0)) || failed+=("$release")
  done
  if ((${#failed[@]})); then
    echo "test: the bare-system stage failed on: ${failed[*]}" >&2
    exit 1
  fi
  # Whichever Exiv2 and compiler the system has, the same photos give the same page.
  local here page pages
  here=$(mktemp -d)
  cp tests/data/photos/*.jpg "$here/"
  build/tests/page/write_route_page "$here" --photos >/dev/null
  pages=(build-packages/sample-page-{bookworm,trixie}.html)
  # The installed packages' pages, written through the window in autopkgtest.
  skipped packages || pages+=(build-packages/installed-page-{bookworm,trixie}.html)
  for page in "${pages[@]}"; do
    if ! cmp "$here/travel_route.html" "$page"; then
      echo "test: $page, the page written for the sample photos there, differs from" \
        "this system's ($here/travel_route.html)" >&2
      exit 1
    fi
  done
  echo "the sample photos' page is the same, byte for byte, on this system, Debian 12 and" \
    "Debian 13 (${#pages[@]} pages)"
  rm -rf "$here"
}

groups=()
for name in "${stage_names[@]}"; do
  skipped "$name" && continue
  [[ ${stage_groups[$name]} == - ]] && continue
  IFS=, read -ra more <<<"${stage_groups[$name]}"
  groups+=("${more[@]}")
done
bash scripts/install-deps.sh "${groups[@]}"

# The steps of the stages not skipped that run at WHEN: a stage's own steps (WHEN its
# name), or those marked @first or @STAGE (WHEN that mark).
run_steps() {
  local when=$1 name step steps
  for name in "${stage_names[@]}"; do
    skipped "$name" && continue
    read -ra steps <<<"${stage_steps[$name]}"
    for step in "${steps[@]}"; do
      if [[ $when == @* && $step == *"$when" ]]; then
        "${name}_${step%@*}"
      elif [[ $when == "$name" && $step != *@* ]]; then
        "${name}_$step"
      fi
    done
  done
}

run_steps @first
for name in "${stage_names[@]}"; do
  run_steps "$name"
  run_steps "@$name"
done
