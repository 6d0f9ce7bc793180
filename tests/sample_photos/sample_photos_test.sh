#!/usr/bin/env bash
# Writes the sample photos again and compares them with the tree's: the same files,
# the same bytes. ORVELLA_RECORD_SAMPLE_PHOTOS=1 copies the written ones into the tree.
#   sample_photos_test.sh WORK DATA EMULATOR MAKE_SAMPLE_PHOTOS
set -euo pipefail
work=$1
data=$2
emulator=$3
tool=$4
rm -rf "$work"
mkdir -p "$work"
${emulator:+"$emulator"} "$tool" "$work/photos" "$work/png_photos"
if [[ ${ORVELLA_RECORD_SAMPLE_PHOTOS:-0} == 1 ]]; then
  for folder in photos png_photos; do
    mkdir -p "$data/$folder"
    find "$data/$folder" -maxdepth 1 -type f ! -name README.md -delete
    cp "$work/$folder"/* "$data/$folder/"
  done
  echo "recorded the sample photos in $data"
  exit 0
fi
status=0
for folder in photos png_photos; do
  # The tree's folders hold the written files and their notes, nothing else.
  if ! diff -r --exclude=README.md "$data/$folder" "$work/$folder"; then
    echo "FAIL: $data/$folder differs from what make_sample_photos writes ($work/$folder)" >&2
    status=1
  fi
done
((status == 0)) && echo "the sample photos are as make_sample_photos writes them"
exit "$status"
