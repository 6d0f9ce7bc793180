#!/usr/bin/env bash
# Starts the installed Orvella of a bare Debian system from its menu entry, as the
# desktop would, on this host's X display, and checks the window a user gets: mapped,
# titled "Orvella", of the class the menu entry names, with the program's icons; then
# closes it as a window manager would, after which the program must end cleanly.
# The window is looked at from the host, whose X tools read it through the display
# the bare system shares (Xvfb also listens on an abstract socket, which a chroot
# shares), so the bare system needs nothing but the package.
#
#   installed_window_test.sh ROOT WM_CLOSE     (as root, from the repository, with DISPLAY
#                                              set, e.g. under scripts/with-xvfb.sh)
set -euo pipefail

root=${1:?usage: installed_window_test.sh ROOT WM_CLOSE}
wm_close=${2:?usage: installed_window_test.sh ROOT WM_CLOSE}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[[ -n ${DISPLAY:-} ]] || fail "DISPLAY is not set; run this under scripts/with-xvfb.sh"

work=$(mktemp -d)
program_pid=""
# True while the process runs; an exited child stays a zombie until waited for,
# and kill -0 would still find it.
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d ' ' -f 1) && [[ -n $state && $state != Z ]]
}
cleanup() {
  [[ -z $program_pid ]] || kill "$program_pid" 2>/dev/null || true
  [[ -z $program_pid ]] || wait "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The package's menu entry, from dpkg's list of its files (its dependencies bring others).
list=$root/var/lib/dpkg/info/orvella.list
[[ -f $list ]] || fail "orvella is not installed in $root (no $list)"
mapfile -t desktops < <(grep '^/usr/share/applications/.*\.desktop$' "$list")
[[ ${#desktops[@]} -eq 1 ]] || fail "expected one desktop entry in the package, found: ${desktops[*]}"
desktop=$root${desktops[0]}
[[ -f $desktop ]] || fail "${desktops[0]} is listed by dpkg but missing"
# The value of one key of the [Desktop Entry] group.
desktop_key() {
  awk -v key="$1" '
    /^\[/ { in_entry = ($0 == "[Desktop Entry]"); next }
    in_entry && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$desktop"
}

exec_line=$(desktop_key Exec)
[[ -n $exec_line ]] || fail "the desktop entry has no Exec="
[[ $exec_line != *[\"\'\\]* ]] || fail "Exec= uses quoting, which this test does not parse: $exec_line"
# Field codes (%f, %U, ...) stand for files the menu would pass; there are none here.
read -r -a command <<<"$exec_line"
words=()
for word in "${command[@]}"; do
  [[ $word =~ ^%[fFuUdDnNickvm]$ ]] || words+=("${word//%%/%}")
done

echo "== Starting '${words[*]}' from the menu entry, in the bare system"
# A new user: an empty home, and the command looked up on the system's PATH, which
# must find the package's program.
bash scripts/bare-root.sh run "$root" /usr/bin/env DISPLAY="$DISPLAY" HOME=/tmp/orvella-home /bin/bash -c '
  set -e
  [[ $(command -v "$1") == /usr/bin/orvella ]] || { echo "Exec= starts $(command -v "$1"), not /usr/bin/orvella" >&2; exit 90; }
  mkdir -p "$HOME" && cd "$HOME" && exec "$@"' start "${words[@]}" >"$work/out.log" 2>"$work/err.log" &
program_pid=$!

window=""
deadline=$((SECONDS + 60))
while [[ -z $window ]]; do
  if ! running "$program_pid"; then
    status=0
    wait "$program_pid" || status=$?
    program_pid=""
    cat "$work/err.log" >&2
    fail "orvella exited with status $status before showing its window"
  fi
  ((SECONDS < deadline)) || fail "no window titled 'Orvella' appeared within 60 s"
  sleep 0.2
  window=$(xdotool search --onlyvisible --name '^Orvella$' 2>/dev/null | head -n 1) || true
done
xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "the Orvella window is not mapped"
title=$(xdotool getwindowname "$window")
[[ $title == "Orvella" ]] || fail "the window is titled '$title'"
echo "window $window mapped, $(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')"

# The desktop matches the window to its menu entry by the window's class.
wm_class=$(xprop -id "$window" -notype WM_CLASS | sed -n 's/^WM_CLASS = "[^"]*", "\([^"]*\)"$/\1/p')
[[ $wm_class == "$(desktop_key StartupWMClass)" ]] ||
  fail "window class '$wm_class' differs from StartupWMClass '$(desktop_key StartupWMClass)'"
# The window shows the program's icon, at both embedded sizes.
icons=$(xprop -id "$window" -notype _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort | tr '\n' ' ') || true
[[ $icons == "Icon (32 x 32) Icon (64 x 64) " ]] || fail "the window's icons are '${icons:-none}'"

echo "== Closing the window"
"$wm_close" "$window" || fail "could not ask the window to close"
deadline=$((SECONDS + 30))
while running "$program_pid"; do
  ((SECONDS < deadline)) || fail "orvella is still running 30 s after its window was closed"
  sleep 0.2
done
status=0
wait "$program_pid" || status=$?
program_pid=""
if [[ $status -ne 0 ]]; then
  cat "$work/err.log" >&2
  fail "orvella exited with status $status after its window was closed"
fi
[[ ! -s $work/err.log ]] || { cat "$work/err.log" >&2; fail "orvella wrote to standard error"; }
echo "PASS: the installed Orvella starts from its menu entry and closes cleanly"
