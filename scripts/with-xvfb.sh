#!/usr/bin/env bash
# A private Xvfb display: the one way the tests and scripts get a display.
#
#   with-xvfb.sh COMMAND [ARG...]  runs COMMAND with DISPLAY set to a display of its
#                                  own, then stops the display
#   with-xvfb.sh --start FILE      starts a display that outlives this script and
#                                  writes its number into FILE once it accepts
#                                  connections (the CTest fixture "display" of
#                                  tests/CMakeLists.txt; the tests read FILE)
#   with-xvfb.sh --stop FILE       stops that display and removes FILE
#
# Xvfb picks a free display number itself (-displayfd), so displays started at the
# same time never share one. A display of --start stops by itself once the process
# that started this script (CTest) has gone, should that skip its --stop.
set -euo pipefail

usage="usage: with-xvfb.sh COMMAND [ARG...] | --start FILE | --stop FILE"
[[ $# -gt 0 ]] || { echo "$usage" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "with-xvfb: Xvfb is missing (package xvfb)" >&2; exit 1; }

# Waits until the Xvfb whose pid is $2 has written its number into the file $1;
# prints the number, or fails when Xvfb ends or 10 s pass first.
wait_for_number() {
  local ready=$1 pid=$2 number
  for _ in $(seq 1 200); do
    number=$(head -n 1 "$ready" 2>/dev/null || true)
    if [[ $number =~ ^[0-9]+$ ]]; then
      echo "$number"
      return 0
    fi
    [[ -z $pid ]] || kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "with-xvfb: Xvfb did not start (or not within 10 s)" >&2
  return 1
}

stop_fixture() {
  local file=$1 pid
  [[ -f $file.pid ]] || { rm -f "$file"; return 0; }
  pid=$(cat "$file.pid")
  kill "$pid" 2>/dev/null || true
  # Xvfb is no child of this process: wait for it by its pid.
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$file.pid" "$file"
}

case $1 in
  --start)
    file=${2:?$usage}
    mkdir -p "$(dirname "$file")"
    stop_fixture "$file"
    ready=$file.starting
    : >"$ready"
    # Detached from the caller's output pipes, which CTest reads until they close;
    # the watcher stops Xvfb when the caller's parent (CTest) has gone.
    # shellcheck disable=SC2016 # the watcher's own script, expanded there
    setsid bash -c '
      Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1" &
      xvfb=$!
      echo "$xvfb" >"$2.part" && mv "$2.part" "$2"
      while kill -0 "$3" 2>/dev/null && kill -0 "$xvfb" 2>/dev/null; do sleep 1; done
      kill "$xvfb" 2>/dev/null || true
    ' display-watch "$ready" "$file.pid" "$PPID" </dev/null >/dev/null 2>&1 &
    pid=""
    for _ in $(seq 1 200); do
      [[ -s $file.pid ]] && { pid=$(cat "$file.pid"); break; }
      sleep 0.05
    done
    number=$(wait_for_number "$ready" "$pid") || { rm -f "$ready"; stop_fixture "$file"; exit 1; }
    rm -f "$ready"
    echo "$number" >"$file"
    echo "display :$number"
    ;;
  --stop)
    stop_fixture "${2:?$usage}"
    ;;
  *)
    ready=$(mktemp "${TMPDIR:-/tmp}/orvella-xvfb-XXXXXX")
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$ready"' EXIT
    number=$(wait_for_number "$ready" "$xvfb_pid")
    export DISPLAY=:$number
    "$@"
    ;;
esac
