#!/usr/bin/env bash
# Installs Orvella's Debian package on a bare Debian system as a user does, with
# `apt-get install ./FILE.deb`, which has to find every library the package needs in
# the release's archive. Then checks that `orvella` starts and maps its window under
# Xvfb and that the menu entry and metadata validate, removes the package and checks
# that nothing of it is left: none of its files, and none of the packages it pulled in
# (but those of priority required or important, which apt itself never removes).
#
#   apt_install_test.sh FILE.deb      (as root, on the bare system, with network)
set -euo pipefail

deb=$(realpath "${1:?usage: apt_install_test.sh FILE.deb}")
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
installed_packages() { dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n' | awk '$2 == "installed" { print $1 }' | sort; }

work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  [[ -z $program_pid ]] || kill "$program_pid" 2>/dev/null || true
  [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== The tools this test looks with (not part of the package)"
apt-get update -q >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
apt-get install -y -q --no-install-recommends xvfb xdotool x11-utils desktop-file-utils appstream \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "could not install the test's tools"; }
installed_packages >"$work/before"

echo "== apt-get install ./$(basename "$deb")"
(cd "$(dirname "$deb")" && apt-get install -y -q "./$(basename "$deb")") >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get could not install $(basename "$deb")"; }
installed_packages >"$work/with"
echo "pulled in: $(comm -13 "$work/before" "$work/with" | wc -l) packages"
dpkg-query -L orvella | sort >"$work/files"

app_desktop=$(grep '^/usr/share/applications/.*\.desktop$' "$work/files") || fail "the package has no desktop entry"
app_metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files") || fail "the package has no AppStream metadata"
[[ $(command -v orvella) == /usr/bin/orvella ]] || fail "orvella is not on PATH as /usr/bin/orvella"

echo "== Validating the menu entry and the metadata"
desktop-file-validate "$app_desktop" || fail "desktop-file-validate rejects $app_desktop"
appstreamcli validate --no-net "$app_metainfo" || fail "appstreamcli rejects $app_metainfo"

echo "== Starting orvella under Xvfb"
# Xvfb picks a free display itself: a chroot shares the host's abstract X sockets, so
# a fixed number could be another system's display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
number=""
for _ in $(seq 1 200); do
  number=$(head -n 1 "$work/display" 2>/dev/null || true)
  [[ $number =~ ^[0-9]+$ ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  number=""
  sleep 0.05
done
[[ -n $number ]] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=:$number

mkdir -p "$work/home"
(cd "$work/home" && exec env HOME="$work/home" orvella) >"$work/out.log" 2>"$work/err.log" &
program_pid=$!
window=""
deadline=$((SECONDS + 60))
while [[ -z $window ]]; do
  kill -0 "$program_pid" 2>/dev/null || { cat "$work/err.log" >&2; fail "orvella exited before showing its window"; }
  ((SECONDS < deadline)) || fail "no window titled 'Orvella' appeared within 60 s"
  sleep 0.2
  window=$(xdotool search --onlyvisible --name '^Orvella$' 2>/dev/null | head -n 1) || true
done
xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "the Orvella window is not mapped"
geometry=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
echo "window $window mapped, $geometry"
kill -0 "$program_pid" 2>/dev/null || fail "orvella died after mapping its window"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""
[[ ! -s $work/err.log ]] || { cat "$work/err.log" >&2; fail "orvella wrote to standard error"; }

echo "== Removing the package"
# What the package pulled in goes with it, also what apt would otherwise keep because
# another package merely recommends it: none of it was there before.
apt-get purge -y -q --autoremove -o APT::AutoRemove::RecommendsImportant=false \
  -o APT::AutoRemove::SuggestsImportant=false orvella >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get could not remove orvella"; }
left=()
while read -r path; do
  # Folders such as /usr/share/icons are shared with other packages.
  [[ -e $path && ! -d $path ]] && left+=("$path")
done <"$work/files"
((${#left[@]} == 0)) || fail "left behind after removal: ${left[*]}"
dpkg-query -W -f='${db:Status-Status}' orvella 2>/dev/null | grep -qx installed && fail "dpkg still lists orvella"
installed_packages >"$work/after"
comm -23 "$work/before" "$work/after" >"$work/gone"
[[ ! -s $work/gone ]] || fail "removing orvella also removed what was there before: $(tr '\n' ' ' <"$work/gone")"
# apt never removes a package of priority required or important by itself (Debian 13's
# adduser is one); every other package the install brought must be gone again.
left_packages=()
while read -r package; do
  priority=$(dpkg-query -W -f='${Priority}' "$package")
  if [[ $priority == required || $priority == important ]]; then
    echo "kept by apt, priority $priority: $package"
  else
    left_packages+=("$package")
  fi
done < <(comm -13 "$work/before" "$work/after")
((${#left_packages[@]} == 0)) || fail "packages the install brought are left behind: ${left_packages[*]}"
echo "PASS: $(basename "$deb")"
