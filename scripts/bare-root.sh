#!/usr/bin/env bash
# Bare Debian systems, as a new user's machine has them, made and entered without root.
#
#   bare-root.sh base RELEASE        prints the path of a tarball of a bare RELEASE
#                                    system (bookworm or trixie): `mmdebstrap
#                                    --variant=minbase` of the release's main archive
#                                    alone, from the mirror apt uses here, in the cache
#                                    of system tarballs (scripts/system-tarball.sh);
#                                    made when missing or a week old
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
# user's, in ${ORVELLA_CACHE:-${XDG_CACHE_HOME:-~/.cache}/orvella}/systems.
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
cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/orvella}/systems
source "$(dirname "$0")/system-tarball.sh"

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
  local release=$1
  [[ $release =~ ^[a-z]+$ ]] || die "not a release name: $release"
  if ((EUID == 0)) && [[ -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
    sudo -u "$SUDO_USER" env ORVELLA_CACHE="${cache%/systems}" bash "$0" base "$release"
    return
  fi
  check
  system_tarball "$cache" "$release" minbase tar ""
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
