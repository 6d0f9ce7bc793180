#!/usr/bin/env bash
# Runs a command with a private Xvfb display (a free :N is picked), then stops it.
set -euo pipefail

display=""
for n in $(seq 90 150); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=":$n"; break; fi
done
[[ -n "$display" ]] || { echo "with-xvfb: no free X display number" >&2; exit 1; }

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  [[ -e /tmp/.X11-unix/X${display#:} ]] && break
  sleep 0.1
done
[[ -e /tmp/.X11-unix/X${display#:} ]] || { echo "with-xvfb: Xvfb did not start on $display" >&2; exit 1; }

export DISPLAY=$display
"$@"
