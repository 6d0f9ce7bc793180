#!/usr/bin/env bash
# Runs reader_results over the given folders and compares its output with the
# recorded one. ORVELLA_RECORD_READER_RESULTS=1 writes the recording instead.
# EMULATOR runs a cross-built READER_RESULTS (Wine); empty for a native one.
#   reader_results_test.sh EMULATOR READER_RESULTS RECORDED FOLDER...
set -euo pipefail
emulator=$1
tool=$2
recorded=$3
shift 3
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
# A Windows program ends its lines with CR LF.
${emulator:+"$emulator"} "$tool" "$@" | tr -d '\r' >"$actual"
if [[ ${ORVELLA_RECORD_READER_RESULTS:-0} == 1 ]]; then
  cp "$actual" "$recorded"
  echo "recorded $(grep -c '^== ' "$recorded") files in $recorded"
  exit 0
fi
if ! diff -u "$recorded" "$actual"; then
  echo "FAIL: the reader's results differ from $recorded (- recorded, + this system's Exiv2 $(pkg-config --modversion exiv2 2>/dev/null || echo '?'))" >&2
  exit 1
fi
echo "the reader's results for $(grep -c '^== ' "$recorded") files are as recorded"
