#!/usr/bin/env bash
# A program that cannot start says so and why on standard error, in one line, and
# ends with status 1: here Tk finds no display.
# Usage: startup_failure_test.sh ORVELLA
set -euo pipefail
orvella=$1
fail() { echo "startup failure: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-startup-XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
timeout --kill-after=5 30 env -u DISPLAY -u WAYLAND_DISPLAY "$orvella" \
  >"$work/stdout" 2>"$work/stderr" </dev/null || status=$?
((status != 124 && status != 137)) || fail "still running 30 s after it started without a display"
[[ $status -eq 1 ]] || fail "exit status $status, expected 1"
[[ ! -s $work/stdout ]] || fail "wrote to standard output: $(cat "$work/stdout")"
[[ $(wc -l <"$work/stderr") -eq 1 ]] || fail "expected one line on standard error, got: $(cat "$work/stderr")"
grep -qE '^orvella: .*display' "$work/stderr" || fail "no 'orvella: ...' line naming the display: $(cat "$work/stderr")"
