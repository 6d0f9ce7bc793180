#!/usr/bin/env bash
# Bare Debian systems for testing Orvella as a new user's machine sees it.
#
#   bare-root.sh base RELEASE        prints the path of a bare root of RELEASE
#                                    (bookworm or trixie), made once with
#                                    `debootstrap --variant=minbase` from the archive
#                                    apt uses here and cached outside the repository,
#                                    keyed by the release and the date of the
#                                    archive's index; rebuilt when missing
#   bare-root.sh copy RELEASE DIR    a fresh copy of that root at DIR (seconds)
#   bare-root.sh run DIR COMMAND...  runs COMMAND as root inside DIR with a clean
#                                    environment, the host's trust settings carried in,
#                                    /proc, /sys and /dev mounted only while it runs
#   bare-root.sh remove DIR          removes a root, refusing while anything is
#                                    still mounted inside it
#   bare-root.sh cache               prints (and makes) the cache folder below,
#                                    without roots/
#   bare-root.sh archive             prints the Debian archive apt uses here
#
# The cache is ${ORVELLA_CACHE:-${XDG_CACHE_HOME:-~/.cache}/orvella}/roots. Under sudo
# it is the invoking user's (~ is SUDO_USER's home), and the folders leading to it
# are made as that user's; the roots inside are systems, and their files root's.
set -euo pipefail

die() {
  echo "bare-root: $*" >&2
  exit 1
}

owner=""
home=$HOME
if [[ $(id -u) -eq 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  owner=$SUDO_USER
  home=$(getent passwd "$owner" | cut -d: -f6)
  [[ -n $home ]] || die "cannot find the home folder of $owner, who called sudo"
fi
orvella_cache=${ORVELLA_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/orvella}
cache=$orvella_cache/roots

# mkdir -p, each new folder owned by the user who called sudo. Jobs side by side
# make the same folders: whoever loses the race to mkdir finds the folder there,
# and only the one that made it hands it over.
make_dirs() {
  local dir=$1
  [[ ! -d $dir ]] || return 0
  make_dirs "$(dirname "$dir")"
  if mkdir "$dir" 2>/dev/null; then
    [[ -z $owner ]] || chown "$owner:" "$dir"
  elif [[ ! -d $dir ]]; then
    die "cannot create the folder $dir"
  fi
}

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

# Anything of the host mounted at or below DIR.
mounts_below() {
  local dir
  dir=$(realpath -m "$1")
  awk -v dir="$dir" '$2 == dir || index($2, dir "/") == 1 { print $2 }' /proc/mounts
}

remove_root() {
  local dir=$1
  [[ -e $dir ]] || return 0
  if [[ -n $(mounts_below "$dir") ]]; then
    die "not removing $dir: still mounted inside it: $(mounts_below "$dir" | tr '\n' ' ')"
  fi
  rm -rf --one-file-system "$dir"
}

base_root() {
  local release=$1 uri date base tmp
  [[ $release =~ ^[a-z]+$ ]] || die "not a release name: $release"
  command -v debootstrap >/dev/null || die "debootstrap is not installed (scripts/install-deps.sh installs it)"
  uri=$(archive_uri)
  date=$(index_date "$release" "$uri")
  base=$cache/$release-$date
  if [[ ! -f $base/.orvella-bare-root ]]; then
    make_dirs "$cache"
    tmp=$cache/.making-$release-$$
    remove_root "$tmp"
    echo "bare-root: making a bare $release root (debootstrap --variant=minbase) in $base" >&2
    : >"$cache/.debootstrap-$release.log"
    [[ -z $owner ]] || chown "$owner:" "$cache/.debootstrap-$release.log"
    if ! debootstrap --variant=minbase "$release" "$tmp" "$uri" >>"$cache/.debootstrap-$release.log" 2>&1; then
      tail -n 20 "$cache/.debootstrap-$release.log" >&2
      # debootstrap mounts /proc and /sys itself and may leave them behind on failure.
      for m in $(mounts_below "$tmp" | sort -r); do umount -l "$m" 2>/dev/null || true; done
      remove_root "$tmp"
      die "debootstrap of $release failed (log above)"
    fi
    for m in $(mounts_below "$tmp" | sort -r); do umount -l "$m" 2>/dev/null || true; done
    # A test system is thrown away after its run: dpkg need not sync every file it
    # unpacks to disk, which takes most of the time of installing the packages.
    echo force-unsafe-io >"$tmp/etc/dpkg/dpkg.cfg.d/orvella-test-root"
    touch "$tmp/.orvella-bare-root"
    remove_root "$base"
    mv "$tmp" "$base"
    # Older roots of the same release are no longer the archive's state.
    for old in "$cache/$release"-*; do
      [[ $old == "$base" || ! -d $old ]] || remove_root "$old" || true
    done
  fi
  echo "$base"
}

copy_root() {
  local release=$1 dir=$2 base
  base=$(base_root "$release")
  [[ ! -e $dir ]] || remove_root "$dir"
  make_dirs "$(dirname "$dir")"
  cp -a "$base" "$dir"
}

unmount_root() {
  local dir=$1 m
  for m in $(mounts_below "$dir" | sort -r); do
    umount -R -l "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
}

run_in_root() {
  local dir=$1
  shift
  [[ -f $dir/.orvella-bare-root ]] || die "$dir is not a root made by this script"
  dir=$(realpath "$dir")

  # The host's trust: the CA bundle its TLS clients use, copied in under a name of
  # its own (the root's ca-certificates package rewrites its own bundle), and the
  # variables that point Node, npm, OpenSSL, curl and git at it.
  local bundle=${SSL_CERT_FILE:-/etc/ssl/certs/ca-certificates.crt}
  local trust=()
  if [[ -f $bundle ]]; then
    mkdir -p "$dir/usr/local/share/host-trust"
    cp "$bundle" "$dir/usr/local/share/host-trust/ca-bundle.crt"
    local copy=/usr/local/share/host-trust/ca-bundle.crt
    trust=(NODE_EXTRA_CA_CERTS=$copy npm_config_cafile=$copy SSL_CERT_FILE=$copy
      CURL_CA_BUNDLE=$copy GIT_SSL_CAINFO=$copy)
  fi
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true

  trap 'unmount_root "'"$dir"'"' EXIT INT TERM HUP
  mount -t proc proc "$dir/proc"
  mount --rbind /sys "$dir/sys" && mount --make-rslave "$dir/sys"
  mount --rbind /dev "$dir/dev" && mount --make-rslave "$dir/dev"
  local status=0
  chroot "$dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    "${trust[@]}" "$@" || status=$?
  unmount_root "$dir"
  trap - EXIT INT TERM HUP
  [[ -z $(mounts_below "$dir") ]] || die "could not unmount everything inside $dir"
  return "$status"
}

case ${1:-} in
  base) base_root "$2" ;;
  copy) copy_root "$2" "$3" ;;
  run) shift; run_in_root "$@" ;;
  remove) remove_root "$2" ;;
  cache) make_dirs "$orvella_cache" && echo "$orvella_cache" ;;
  archive) archive_uri ;;
  *) die "usage: bare-root.sh base RELEASE | copy RELEASE DIR | run DIR COMMAND... | remove DIR | cache | archive" ;;
esac
