#!/usr/bin/env bash
# Runs a command with a private Xvfb display, then stops it. Xvfb picks the free
# display number itself (-displayfd), so two of these started at once never share one.
set -euo pipefail

ready=$(mktemp "${TMPDIR:-/tmp}/orvella-xvfb-XXXXXX")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$ready"' EXIT

# Xvfb writes the number once it accepts connections.
number=""
for _ in $(seq 1 200); do
  number=$(head -n 1 "$ready" 2>/dev/null || true)
  [[ $number =~ ^[0-9]+$ ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  number=""
  sleep 0.05
done
[[ -n $number ]] || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }

export DISPLAY=:$number
"$@"
