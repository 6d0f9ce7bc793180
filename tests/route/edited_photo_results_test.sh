#!/usr/bin/env bash
# Runs reader_results over the edited photos and compares its findings, one line per
# file, with the recorded ones. ORVELLA_RECORD_READER_RESULTS=1 writes the recording
# instead. The command may start with an emulator (Wine for the Windows build).
#   edited_photo_results_test.sh RECORDED FOLDER COMMAND...
set -euo pipefail
recorded=$1
folder=$2
shift 2
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
# reader_results prints "== folder/name", the kind, the position, the capture time and
# the message, which starts with the file's path; a line here is
# "name|kind|position|time|message without the path", the same whatever the folder
# or the path separator.
"$@" "$folder" | tr -d '\r' | awk '
  function flush() {
    if (name == "") return
    message = fields[4]
    at = index(message, name ": ")
    if (at > 0) message = substr(message, at + length(name) + 2)
    print name "|" fields[1] "|" fields[2] "|" fields[3] "|" message
  }
  /^== / {
    flush()
    name = substr($0, 4)
    sub(/^.*\//, "", name)
    n = 0
    delete fields
    next
  }
  { if (n < 4) fields[++n] = $0; else fields[4] = fields[4] "\\n" $0 }
  END { flush() }
' >"$actual" || { echo "FAIL: reader_results failed on $folder (status ${PIPESTATUS[0]})" >&2; exit 1; }
files=$(wc -l <"$actual")
((files > 0)) || { echo "FAIL: reader_results printed nothing for $folder" >&2; exit 1; }
if [[ ${ORVELLA_RECORD_READER_RESULTS:-0} == 1 ]]; then
  cp "$actual" "$recorded"
  echo "recorded $files edited photos in $recorded"
  exit 0
fi
if ! diff -u "$recorded" "$actual"; then
  echo "FAIL: the reader's results for the edited photos differ from $recorded" \
    "(- recorded, + this build's, $(diff "$recorded" "$actual" | grep -c '^>') lines)" >&2
  exit 1
fi
echo "the reader's results for $files edited photos are as recorded"
