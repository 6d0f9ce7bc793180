#!/usr/bin/env bash
# The X display of a CTest run, so that a plain `ctest` in a build folder needs no
# display of its own (tests/CMakeLists.txt makes these the fixture "display"):
#
#   display.sh start FILE   starts a private Xvfb, which picks a free display number
#                           itself (-displayfd), and writes the number into FILE once
#                           it accepts connections; the tests read it from there
#   display.sh stop FILE    stops that Xvfb and removes FILE
#
# Should CTest be stopped before its cleanup, the Xvfb stops when CTest has gone.
set -euo pipefail

action=${1:?usage: display.sh start|stop FILE}
file=${2:?usage: display.sh start|stop FILE}
pid_file=$file.pid

stop() {
  [[ -f $pid_file ]] || return 0
  local pid
  pid=$(cat "$pid_file")
  kill "$pid" 2>/dev/null || true
  # Xvfb is no child of this process: wait for it by its pid.
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$pid_file" "$file"
}

case $action in
  start)
    command -v Xvfb >/dev/null || { echo "display: Xvfb is missing (package xvfb)" >&2; exit 1; }
    mkdir -p "$(dirname "$file")"
    stop
    rm -f "$file"
    ready=$file.starting
    : >"$ready"
    ctest_pid=$PPID
    # Detached from this test's output pipes, which CTest reads until they close.
    setsid bash -c '
      Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1" &
      xvfb=$!
      echo "$xvfb" >"$2"
      while kill -0 "$3" 2>/dev/null && kill -0 "$xvfb" 2>/dev/null; do sleep 1; done
      kill "$xvfb" 2>/dev/null || true
    ' display-watch "$ready" "$pid_file" "$ctest_pid" </dev/null >/dev/null 2>&1 &
    number=""
    for _ in $(seq 1 200); do
      number=$(head -n 1 "$ready" 2>/dev/null || true)
      [[ $number =~ ^[0-9]+$ && -s $pid_file ]] && break
      number=""
      [[ ! -s $pid_file ]] || kill -0 "$(cat "$pid_file")" 2>/dev/null || break
      sleep 0.05
    done
    rm -f "$ready"
    [[ -n $number ]] || { stop; echo "display: Xvfb did not start (or not within 10 s)" >&2; exit 1; }
    echo "$number" >"$file"
    echo "display :$number"
    ;;
  stop) stop ;;
  *) echo "usage: display.sh start|stop FILE" >&2; exit 2 ;;
esac
