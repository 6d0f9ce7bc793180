#!/usr/bin/env bash
# Bare Debian systems, as a new user's machine has them, made and entered without root.
#
#   bare-root.sh base RELEASE        prints the path of a tarball of a bare RELEASE
#                                    system (bookworm or trixie): `mmdebstrap
#                                    --variant=minbase` of the release's main archive
#                                    alone, from the mirror apt uses here, cached outside
#                                    the repository and keyed by the date of the
#                                    archive's index; made when missing
#   bare-root.sh run RELEASE IN OUT COMMAND...
#                                    a fresh system from that tarball, thrown away
#                                    after: the folder IN is copied to /srv/orvella,
#                                    COMMAND runs there as the system's root with a
#                                    clean environment (the host's trust settings and
#                                    DISPLAY carried in), what it leaves in /srv/out is
#                                    copied into the folder OUT, and its exit status is
#                                    this script's
#   bare-root.sh check               fails with the reason unless this user can do so
#
# Systems are made and entered by mmdebstrap in unshare mode: the system's root is
# this user in a user namespace of its own (for an ordinary user, through the
# subordinate ids of /etc/subuid and /etc/subgid). A running system lives in
# ${TMPDIR:-/tmp} and is removed by mmdebstrap; the cache holds only tarballs of this
# user's, in ${ORVELLA_CACHE:-${XDG_CACHE_HOME:-~/.cache}/orvella}/bare-systems.
set -euo pipefail

die() {
  echo "bare-root: $*" >&2
  exit 1
}

home=$HOME
# Run through sudo, the cache and its tarballs stay the invoking user's.
if ((EUID == 0)) && [[ -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
fi
cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/orvella}/bare-systems

# The Debian archive apt uses on this machine (the first URIs of a deb822 source
# naming the plain debian archive, or the first "deb" line of sources.list).
archive_uri() {
  local uri
  uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  if [[ -z $uri ]]; then
    uri=$(awk '$1 == "deb" && $2 ~ /\/debian\/?$/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
  fi
  [[ -n $uri ]] || die "found no Debian archive in apt's sources (/etc/apt/sources.list.d, /etc/apt/sources.list)"
  echo "${uri%/}"
}

# The Date: of the release's InRelease file, as 20251108T094512Z.
index_date() {
  local release=$1 uri=$2 date
  date=$(curl -fsS --max-time 60 "$uri/dists/$release/InRelease" | sed -n 's/^Date: //p' | head -n 1) ||
    die "cannot read $uri/dists/$release/InRelease"
  [[ -n $date ]] || die "$uri/dists/$release/InRelease has no Date"
  date -u -d "$date" +%Y%m%dT%H%M%SZ
}

check() {
  command -v mmdebstrap >/dev/null || die "mmdebstrap is not installed (scripts/install-deps.sh roots installs it)"
  ((EUID == 0)) && return 0
  command -v newuidmap >/dev/null || die "newuidmap is not installed (package uidmap; scripts/install-deps.sh roots installs it)"
  local user file first
  user=$(id -un)
  for file in /etc/subuid /etc/subgid; do
    grep -qs "^$user:" "$file" && continue
    # A range above every range given out so far, as useradd picks one.
    first=$(cat /etc/subuid /etc/subgid 2>/dev/null | awk -F: '$2 + $3 > m { m = $2 + $3 } END { print (m > 100000 ? m : 100000) }')
    die "$user has no subordinate ids in $file, which a system of its own needs (add them with:" \
      "sudo usermod --add-subuids $first-$((first + 65535)) --add-subgids $first-$((first + 65535)) $user)"
  done
}

base_root() {
  local release=$1 uri date base tmp
  [[ $release =~ ^[a-z]+$ ]] || die "not a release name: $release"
  if ((EUID == 0)) && [[ -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
    sudo -u "$SUDO_USER" env ORVELLA_CACHE="${cache%/bare-systems}" bash "$0" base "$release"
    return
  fi
  check
  uri=$(archive_uri)
  date=$(index_date "$release" "$uri")
  base=$cache/$release-$date.tar
  if [[ ! -f $base ]]; then
    mkdir -p "$cache"
    # Names of this job's own: a job of the other release, or of this one, may be
    # making its tarball at the same time.
    tmp=$cache/.$release-$$.tar
    echo "bare-root: making a bare $release system (mmdebstrap --variant=minbase) as $base" >&2
    # /dev is made afresh by mmdebstrap each time the system is entered. A test
    # system is thrown away after its run: dpkg need not sync what it unpacks.
    if ! mmdebstrap --mode=unshare --variant=minbase --dpkgopt=force-unsafe-io \
      "$release" - "deb $uri $release main" 2>"$tmp.log" |
      mmtarfilter --path-exclude='/dev/*' >"$tmp"; then
      tail -n 20 "$tmp.log" >&2
      rm -f "$tmp" "$tmp.log"
      die "mmdebstrap of $release failed (above)"
    fi
    rm -f "$tmp.log"
    mv -f "$tmp" "$base"
    # Older tarballs of the release are no longer the archive's state.
    for old in "$cache/$release"-*.tar; do
      [[ $old == "$base" ]] || rm -f "$old"
    done
  fi
  echo "$base"
}

run_system() {
  local release=$1 in=$2 out=$3 base status
  shift 3
  [[ -d $in && -d $out ]] || die "usage: bare-root.sh run RELEASE IN OUT COMMAND... (IN and OUT are folders)"
  base=$(base_root "$release")
  in=$(realpath "$in")
  out=$(realpath "$out")
  # mmdebstrap removes the system itself, also when it is stopped by a signal.
  work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-system-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  trap 'exit 143' TERM INT HUP
  # The command, in a clean environment. The host's trust: the CA bundle its TLS
  # clients use, copied in under a name of its own (the system's ca-certificates
  # package rewrites its own bundle), and the variables that point Node, npm,
  # OpenSSL, curl and git at it.
  local bundle=${SSL_CERT_FILE:-/etc/ssl/certs/ca-certificates.crt}
  local copy=/usr/local/share/host-trust/ca-bundle.crt
  {
    echo "export HOME=/root LANG=C.UTF-8 TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
    [[ -z ${DISPLAY:-} ]] || printf 'export DISPLAY=%q\n' "$DISPLAY"
    [[ ! -f $bundle ]] || echo "export NODE_EXTRA_CA_CERTS=$copy npm_config_cafile=$copy SSL_CERT_FILE=$copy CURL_CA_BUNDLE=$copy GIT_SSL_CAINFO=$copy"
    echo "cd /srv/orvella"
    printf '%q ' "$@"
    echo
  } >"$work/command"
  [[ -f $bundle ]] || bundle=/dev/null
  # The hooks' "$1" is the system's folder, expanded by mmdebstrap's shell.
  # shellcheck disable=SC2016
  local hooks=(
    --setup-hook="tar-in $(printf %q "$base") /"
    --customize-hook='mkdir -p "$1/srv/orvella" "$1/srv/out" "$1/usr/local/share/host-trust"'
    --customize-hook="upload /etc/resolv.conf /etc/resolv.conf"
    --customize-hook="upload $(printf %q "$bundle") $copy"
    --customize-hook="upload $(printf %q "$work/command") /srv/command"
    --customize-hook="sync-in $(printf %q "$in") /srv/orvella"
    --customize-hook='status=0; chroot "$1" /usr/bin/env -i /bin/bash /srv/command || status=$?; echo $status >"$1/srv/out/.exit-status"'
    --customize-hook="sync-out /srv/out $(printf %q "$out")"
  )
  mmdebstrap --quiet --mode=unshare --variant=custom --skip=setup,update,cleanup \
    "${hooks[@]}" "$release" /dev/null ||
    die "could not make or enter a bare $release system (mmdebstrap, above)"
  status=$(cat "$out/.exit-status")
  rm -f "$out/.exit-status"
  return "$status"
}

case ${1:-} in
  base) base_root "$2" ;;
  run) shift; run_system "$@" ;;
  check) check ;;
  *) die "usage: bare-root.sh base RELEASE | run RELEASE IN OUT COMMAND... | check" ;;
esac
