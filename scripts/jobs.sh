# shellcheck shell=bash
# Sourced by scripts/test.sh and scripts/release.sh: root for the few commands that
# need it, and background jobs that any failure stops whole.
#
#   need_root WHAT               stops at once, saying what is needed, unless this is
#                                root or may use sudo without a password
#   "${as_root[@]}" COMMAND...   runs COMMAND as root: through sudo for another user,
#                                the cache ($cache, set before sourcing) kept, since
#                                sudo gives root's own HOME
#   start_background LOG COMMAND...
#                                runs COMMAND in the background, in a session of its
#                                own, output to LOG; its pid is in $!
#
# On exit (a failure, Ctrl-C or the end) every background job still running is
# stopped with all it started.

need_root() {
  ((EUID == 0)) && return 0
  sudo -n true 2>/dev/null && return 0
  local why="'sudo -n true' fails"
  command -v sudo >/dev/null || why="sudo is not installed"
  echo "$(basename "$0" .sh): $1 needs root, and $(id -un) has no passwordless sudo ($why)." \
    "Run it as root, or let this user run sudo without a password (for example a file in" \
    "/etc/sudoers.d/ with the line '$(id -un) ALL=(ALL) NOPASSWD: ALL')${2:+, or $2}." >&2
  exit 1
}

# sudo hands a signal on to its command alone; the command hands it on to its group.
as_root=()
# shellcheck disable=SC2034 # for the scripts that source this one
((EUID == 0)) || as_root=(sudo -n env ORVELLA_CACHE="$cache"
  bash -c 'trap "trap - TERM; kill -TERM 0" TERM; "$@" <&0 & wait "$!"' as-root)

background=()
start_background() {
  local log=$1
  shift
  setsid -w "$@" >"$log" 2>&1 &
  background+=("$!")
}
stop_background() {
  local pid
  for pid in "${background[@]+"${background[@]}"}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in "${background[@]+"${background[@]}"}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_background EXIT
trap 'exit 130' INT TERM HUP
