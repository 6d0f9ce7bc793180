#!/usr/bin/env bash
# The setup program as a Windows user meets it, in a fresh Wine prefix: a silent
# install, the program started from its Start-menu shortcut's target, a folder of the
# sample photos chosen in the system folder dialog, the "Map Generated" box, the page
# (byte for byte the Linux build's), the address the browser gets, and a silent
# uninstall that takes away every installed file and nothing else.
# Needs a display of its own: the test registration runs it through scripts/with-xvfb.sh.
# Usage: installer_e2e.sh SETUP_EXE WINDOW_PROBE_EXE LINUX_ORVELLA LINUX_WM_CLOSE PHOTO_DIR
# (LINUX_WM_CLOSE: the Linux build's tests/support/wm_close, which closes the Linux
# program's window as a window manager's close button does)
set -euo pipefail

setup=$(realpath "$1")
PROBE=$(realpath "$2")
export PROBE
linux_orvella=$(realpath "$3")
wm_close=$(realpath "$4")
photos=$(realpath "$5")
here=$(cd "$(dirname "$0")" && pwd)
scripts=$here/../../scripts

fail() {
  echo "installer e2e: $*" >&2
  for log in "${work:-}"/*.log; do
    [[ -s $log ]] && { echo "--- $log:" >&2; cat "$log" >&2; }
  done
  keep_work=1
  exit 1
}
[[ -n ${DISPLAY:-} ]] || fail "DISPLAY is not set; run it through scripts/with-xvfb.sh"
[[ -x $linux_orvella ]] || fail "no Linux build at $linux_orvella to compare the page with"
[[ -x $wm_close ]] || fail "no $wm_close in the Linux build to close its window with"
for tool in wine wineserver winepath xdotool python3 curl; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

work=$(mktemp -d)
export WINEPREFIX=$work/prefix
started=()
keep_work=0
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wine_prefix_stop
  if ((keep_work)); then echo "installer e2e: left $work for a look" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
# shellcheck source=../../scripts/window-driver.sh
source "$scripts/window-driver.sh"
# shellcheck source=../../scripts/wine-driver.sh
source "$scripts/wine-driver.sh"
begun=$SECONDS

# The Linux build's page for the same photos, in a folder of the same name.
linux_folder="$work/linux/Fotos Zürich #1"
# Its hand-off to the browser goes into a runtime folder of this test's own.
mkdir -p "$linux_folder" "$work/bin" "$work/runtime"
chmod 0700 "$work/runtime"
cp "$photos"/*.jpg "$linux_folder"/
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
(cd "$linux_folder" && LANG=C.UTF-8 PATH="$work/bin:$PATH" XDG_RUNTIME_DIR="$work/runtime" \
   exec "$linux_orvella" >"$work/linux.log" 2>&1) &
linux_pid=$!
started+=("$linux_pid")
linux_main=$(wait_for_window Orvella) || fail "the Linux program's window did not appear"
choose_folder_in_window "$linux_main" "$linux_folder" || fail "could not choose the folder on Linux"
linux_box=$(wait_for_window "Map Generated") || fail "the Linux program showed no Map Generated box"
# Closed as a user closes them: the box by Return on its OK button (the pointer on the
# box, as there is no window manager to give it the focus), then the window.
xdotool mousemove --window "$linux_box" 10 10 key Return
for _ in $(seq 1 300); do
  xdotool search --onlyvisible --name '^Map Generated$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Map Generated$' >/dev/null 2>&1 && fail "the Linux program's Map Generated box did not close"
"$wm_close" "$linux_main" || fail "could not ask the Linux program's window to close"
linux_status=0
wait "$linux_pid" || linux_status=$?
((linux_status == 0)) || fail "the Linux program ended with status $linux_status after its window was closed"
[[ -s $linux_folder/travel_route.html ]] || fail "the Linux program wrote no page"
[[ -z $(ls -A "$work/runtime") ]] || fail "the Linux program left its hand-off behind: $(ls -A "$work/runtime")"

wine_prefix_start

# The stand-in browser records the address Wine's browser launcher hands it.
mkdir -p "$work/bin"
cat >"$work/bin/browser" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$@" >"$work/browser.part" && mv "$work/browser.part" "$work/browser-address"
SCRIPT
chmod +x "$work/bin/browser"
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$work/bin/browser" /f >/dev/null 2>&1 ||
  fail "could not register the stand-in browser"

wine "$setup" /S >"$work/setup.log" 2>&1 || fail "setup.exe /S ended with status $?"
install_dir="$WINEPREFIX/drive_c/Program Files/Orvella"
[[ -d $install_dir ]] || fail "nothing installed in Program Files\\Orvella"
(cd "$install_dir" && find . -type f | sort) >"$work/installed"
for file in bin/orvella.exe bin/tcl86.dll bin/tk86.dll lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl \
            licences/Orvella.txt licences/SOURCE.txt uninstall.exe; do
  grep -qx "./$file" "$work/installed" || fail "setup.exe installed no $file"
done
# The note names the source archive published beside this very setup program.
source_archive=$(basename "$setup" | sed -n 's/^\(orvella-.*\)-setup\.exe$/\1-source.tar.xz/p')
[[ -n $source_archive ]] || fail "$(basename "$setup") is not named orvella-VERSION-setup.exe"
grep -qF "    $source_archive" "$install_dir/licences/SOURCE.txt" ||
  fail "licences\\SOURCE.txt does not name $source_archive"

# Apps & features: its entry, and a size that is the installed files' (the uninstaller aside).
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvella'
wine reg query "$key" >"$work/uninstall-key" 2>/dev/null || fail "no uninstall entry $key"
value() { awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^  /, ""); print; exit }' "$work/uninstall-key" | tr -d '\r'; }
[[ $(value DisplayName) == Orvella ]] || fail "DisplayName is '$(value DisplayName)'"
[[ $(value DisplayVersion) == "$(basename "$setup" | sed -E 's/^orvella-(.*)-setup\.exe$/\1/')" ]] ||
  fail "DisplayVersion '$(value DisplayVersion)' is not the setup program's version"
[[ -n $(value Publisher) ]] || fail "no Publisher"
[[ $(value DisplayIcon) == 'C:\Program Files\Orvella\bin\orvella.exe,0' ]] || fail "DisplayIcon is '$(value DisplayIcon)'"
[[ $(value UninstallString) == '"C:\Program Files\Orvella\uninstall.exe"' ]] || fail "UninstallString is '$(value UninstallString)'"
[[ $(value QuietUninstallString) == '"C:\Program Files\Orvella\uninstall.exe" /S' ]] ||
  fail "QuietUninstallString is '$(value QuietUninstallString)'"
bytes=$(cd "$install_dir" && find . -type f ! -name uninstall.exe -printf '%s\n' | awk '{ s += $1 } END { print s }')
[[ $(($(value EstimatedSize))) == $(((bytes + 1023) / 1024)) ]] ||
  fail "EstimatedSize is $(value EstimatedSize) KiB, the installed files take $(((bytes + 1023) / 1024))"

# The Start-menu shortcut: its target is the installed program, its icon the program's.
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Orvella.lnk"
[[ -f $shortcut ]] || fail "no Start-menu shortcut"
mapfile -t link < <(python3 "$here/lnk_target.py" "$shortcut")
target=${link[0]}
[[ ${link[1]} == "$target,0" ]] || fail "the shortcut's icon is '${link[1]}', not its program's"
target_unix=$(winepath -u "$target" 2>/dev/null)
[[ -f $target_unix ]] || fail "the shortcut's target $target does not exist"
[[ $(realpath "$target_unix") == $(realpath "$install_dir/bin/orvella.exe") ]] ||
  fail "the shortcut points at $target, not at the installed program"

# The photos in a folder whose name has a non-ASCII letter, a blank and a "#".
folder_win='C:\Fotos Zürich #1'
folder="$WINEPREFIX/drive_c/Fotos Zürich #1"
mkdir -p "$folder"
cp "$photos"/*.jpg "$folder"/

(cd "$(dirname "$target_unix")" && exec wine "$target" >"$work/orvella-stdout.log" 2>"$work/orvella.log") &
orvella_pid=$!
started+=("$orvella_pid")
click_only_button Orvella || fail "no Choose Folder button"
dialog=$(choose_folder_in_dialog "$folder_win") || fail "could not type the folder into the folder dialog"

box_text=""
for _ in $(seq 1 300); do
  box_text=$(probe "Map Generated" | awk -F'\t' '$1 == "Static" && $3 != "" { print $3; exit }') && [[ -n $box_text ]] && break
  sleep 0.2
done
[[ -n $box_text ]] || fail "no Map Generated box after choosing '$folder_win' in '$dialog'"
# Tk's folder dialog gives the folder with forward slashes; the box names it as given,
# joined with the page's name by either separator.
chosen=${folder_win//\\//}
[[ $box_text == "Map HTML-File: $chosen/travel_route.html" ||
   $box_text == "Map HTML-File: $chosen\\travel_route.html" ]] ||
  fail "the box says '$box_text', expected 'Map HTML-File: $chosen' and the page's name"

page="$folder/travel_route.html"
[[ -s $page ]] || fail "no page at $page"
cmp "$page" "$linux_folder/travel_route.html" || fail "the page differs from the Linux build's page"

wait_for_output "the browser's address" cat "$work/browser-address" >/dev/null || fail "no browser was started"
address=$(cat "$work/browser-address")
# Loopback sockets work in the prefix, so the browser gets the preview address (one of
# its own in 127.0.0.0/8 for every start), never the file:// fallback.
[[ $address =~ ^http://127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}:[0-9]+/[0-9a-f]{32}/travel_route\.html$ ]] ||
  fail "the browser got '$address', not the page's preview address"
# The preview server answers while the program runs, with the page's very bytes.
curl -sf --max-time 10 -o "$work/served.html" "$address" || fail "nothing served at $address"
cmp "$work/served.html" "$page" || fail "$address serves another page"
echo "installer e2e: the browser got the preview address $address"

close_box "Map Generated" || fail "the box did not close with its OK button"
wine taskkill /im orvella.exe >/dev/null 2>&1 || fail "could not ask the program to close"
status=0
wait "$orvella_pid" || status=$?
((status == 0)) || fail "orvella ended with status $status after its window was closed"

# A file of the user's in the program's folder stays; so does the page.
echo "mine" >"$install_dir/notes.txt"
wine 'C:\Program Files\Orvella\uninstall.exe' /S >"$work/uninstall.log" 2>&1 || fail "the uninstaller ended with status $?"
# The uninstaller runs on from a copy of itself; its last step removes the entry.
for _ in $(seq 1 300); do
  wine reg query "$key" >/dev/null 2>&1 || break
  sleep 0.2
done
wine reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
left=$(cd "$install_dir" && find . -mindepth 1 | sort)
[[ $left == ./notes.txt ]] || fail "after uninstalling, Program Files\\Orvella holds:"$'\n'"$left"
[[ ! -e $shortcut ]] || fail "the Start-menu shortcut is still there"
[[ -s $page ]] || fail "the uninstaller took the map page"
echo "installer e2e: passed in $((SECONDS - begun)) s"
