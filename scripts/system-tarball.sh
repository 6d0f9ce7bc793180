# shellcheck shell=bash
# Sourced by bare-root.sh and debian-packages.sh: the one cache of Debian system
# tarballs both use, made by mmdebstrap in unshare mode from the archives
# scripts/debian-archive.sh finds.
#
#   system_tarball DIR RELEASE VARIANT FORMAT SUITE...
#       prints the path of a tarball of a RELEASE system (mmdebstrap --variant=VARIANT,
#       written as FORMAT: tar, tar.gz or tar.zst) whose apt sources are the SUITEs of
#       this machine's archives ("" the release itself, -updates, -security; main only),
#       in DIR, as DIR/RELEASE-VARIANT-KEY.FORMAT, KEY a hash of all it is made from;
#       made when missing or a week old, by the command in system_tarball_as (an array;
#       this user when empty)
#
# Every tarball's /dev is empty (sbuild, autopkgtest, piuparts and bare-root.sh fill it
# each time a system is entered, and refuse or fail on the nodes and links mmdebstrap
# writes there), and dpkg skips its syncs in every one: the systems are thrown away
# after each use.

source "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"

system_tarball_as=()

system_tarball() {
  local dir=$1 release=$2 variant=$3 format=$4 suffix uri sources="" key file
  shift 4
  [[ $release =~ ^[a-z]+$ ]] ||
    { echo "system_tarball: not a release name: $release" >&2; return 1; }
  for suffix in "$@"; do
    uri=$(archive_uri "$suffix")
    if [[ -z $uri && -n $suffix ]]; then
      echo "system_tarball: apt's sources here have no $archive_release$suffix; left out" >&2
      continue
    elif [[ -z $uri ]]; then
      echo "system_tarball: apt's sources here (/etc/apt/sources.list.d," \
        "/etc/apt/sources.list) name no Debian archive for $archive_release" >&2
      return 1
    fi
    sources+="deb $uri $release$suffix main"$'\n'
  done
  local options=(--mode=unshare --variant="$variant" --dpkgopt=force-unsafe-io)
  key=$(printf '%s\n' "${options[@]}" "$format" "$sources" | sha256sum | cut -c1-12)
  file=$dir/$release-$variant-$key.$format
  if [[ -f $file && -z $(find "$file" -mtime +6) ]]; then
    echo "$file"
    return 0
  fi
  echo "system_tarball: making $file (mmdebstrap --variant=$variant of $release)" >&2
  # A name of this job's own until it is whole: another job may be making the same
  # tarball at the same time, and whichever moves its copy last leaves an equal one.
  # shellcheck disable=SC2016 # the inner bash expands its own arguments
  "${system_tarball_as[@]}" bash -c '
    set -euo pipefail
    file=$1 format=$2 sources=$3
    shift 3
    case $format in
      tar) compress=(cat) ;;
      tar.gz) compress=(gzip -n) ;;
      tar.zst) compress=(zstd -q -T0) ;;
      *) echo "system_tarball: no way to write a .$format" >&2; exit 1 ;;
    esac
    mkdir -p "$(dirname "$file")"
    tmp=$(mktemp "${file%."$format"}.new-XXXXXX")
    trap '"'"'rm -f "$tmp" "$tmp.log"'"'"' EXIT
    trap '"'"'exit 143'"'"' TERM INT HUP
    if ! mmdebstrap "$@" - "$sources" 2>"$tmp.log" | mmtarfilter --path-exclude="/dev/*" |
      "${compress[@]}" >"$tmp"; then
      tail -n 30 "$tmp.log" >&2
      exit 1
    fi
    chmod 644 "$tmp"
    mv -f "$tmp" "$file"
    # Tarballs of this release and variant a week old are of the archive as it was.
    find "$(dirname "$file")" -maxdepth 1 -name "$(basename "${file%-*}")-*.$format" \
      ! -name "*.new-*" -mtime +6 -delete' \
    system-tarball "$file" "$format" "$sources" "${options[@]}" "$release" ||
    { echo "system_tarball: mmdebstrap could not make $file (above)" >&2; return 1; }
  echo "$file"
}
