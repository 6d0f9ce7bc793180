#!/usr/bin/env bash
# Orvella as a person uses it: start the built program, click "Choose Folder",
# type a folder of real photos into Tk's directory dialog, wait for the
# "Map Generated" box, check the page, the address handed to the browser, the
# box's text and the console area, then close the box and the window.
# Needs a display of its own (nothing else moving the pointer): the test
# registration runs it through scripts/with-xvfb.sh.
# Usage: e2e_test.sh ORVELLA MESSAGE_BOX_REFERENCE CLOSE_WINDOW PHOTO_DIR
set -euo pipefail

orvella=$(realpath "$1")
reference=$(realpath "$2")
close_window=$(realpath "$3")
photos=$4

fail() {
  echo "e2e: $*" >&2
  if [[ -s ${work:-}/stderr ]]; then
    echo "e2e: orvella's stderr:" >&2
    cat "$work/stderr" >&2
  fi
  keep_work=1
  exit 1
}
[[ -n ${DISPLAY:-} ]] || fail "DISPLAY is not set; run it through scripts/with-xvfb.sh"
for tool in xdotool xwininfo xprop xclip import compare realpath; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

work=$(mktemp -d)
started=()
keep_work=0
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  if ((keep_work)); then echo "e2e: left $work for a look" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

source "$(dirname "$0")/../../scripts/window-driver.sh"
wait_for() { wait_for_output "$@" || fail "gave up waiting for $1"; }

visible() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# The exit status of the started process $2, once it ends; fails naming it ($1) when
# it is still running 30 s later.
wait_ended() {
  for _ in $(seq 1 300); do
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$2" 2>/dev/null && fail "$1 was still running 30 s after it was told to end"
  wait "$2"
}

wait_hidden() {
  for _ in $(seq 1 600); do
    visible "$2" || return 0
    sleep 0.1
  done
  fail "$1 did not close"
}

same_picture() { compare -metric AE "$1" "$2" null: >/dev/null 2>&1; }

# A picture of a window once two in a row agree, that is once Tk has redrawn it.
steady_picture() {
  local window=$1 out=$2
  import -window "$window" "$out.last.png"
  for _ in $(seq 1 100); do
    sleep 0.2
    import -window "$window" "$out"
    same_picture "$out" "$out.last.png" && return 0
    mv "$out" "$out.last.png"
  done
  fail "window $window keeps changing"
}

# The pointer on a box's corner, away from its button: the box has the keyboard
# focus (OK drawn with its focus ring) and no widget is drawn as under the pointer.
pointer_on() { xdotool mousemove --window "$1" 4 4; }

# Pictures of Tk's own information box with the given message, as the reference.
reference_picture() {
  local message=$1 out=$2 pid box
  "$reference" "Map Generated" "$message" &
  pid=$!
  started+=("$pid")
  box=$(wait_for "the reference box" xdotool search --onlyvisible --name '^Map Generated$')
  pointer_on "$box"
  steady_picture "$box" "$out"
  xdotool mousemove --window "$box" 10 10
  xdotool key Return
  wait_ended "the reference box" "$pid" || fail "the reference box did not close normally"
}

# A folder of the sample photos, with a blank and a "#" in its name.
folder="$work/Holiday #1"
mkdir -p "$folder" "$work/bin"
cp "$photos"/*.jpg "$folder"/
names=$(ls -U "$folder") # the file system's order, which the program keeps
total=$(wc -l <<<"$names")

# The stand-in browser records its arguments, one per line.
cat >"$work/bin/xdg-open" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" >"$BROWSER_RECORD.part" && mv "$BROWSER_RECORD.part" "$BROWSER_RECORD"
SCRIPT
chmod +x "$work/bin/xdg-open"
export BROWSER_RECORD="$work/browser-arguments"

# Arguments are ignored: neither a script to source nor Tk's options.
printf 'exec touch %s\n' "$work/sourced" >"$work/script.tcl"

# Started from inside the folder, the dialog opens there, so one Return accepts it.
(cd "$folder" && PATH="$work/bin:$PATH" exec "$orvella" "$work/script.tcl" -name intruder \
  >"$work/stdout" 2>"$work/stderr") &
orvella_pid=$!
started+=("$orvella_pid")

main=$(wait_for "the main window" xdotool search --onlyvisible --name '^Orvella$')
[[ $(xprop -id "$main" WM_CLASS) == 'WM_CLASS(STRING) = "orvella", "Orvella"' ]] ||
  fail "the window's class is $(xprop -id "$main" WM_CLASS): were the arguments read?"
mapfile -t widgets < <(main_window_widgets "$main")
((${#widgets[@]} == 10)) || fail "the main window has ${#widgets[@]} widgets, not 10"
# Tk stacks siblings in reverse order of creation: the console area is the 8th widget.
console=${widgets[2]}

choose_folder_in_window "$main" "$folder" || fail "could not choose the folder"

box=$(wait_for "the Map Generated box" xdotool search --onlyvisible --name '^Map Generated$')
[[ $(xdotool getwindowname "$box") == "Map Generated" ]] || fail "the box has the wrong title"

page="$folder/travel_route.html"
[[ -s $page ]] || fail "no page at $page"
grep -qi '<html' "$page" || fail "$page is no HTML page"

wait_for "the browser's start" cat "$BROWSER_RECORD" >/dev/null
address=$(cat "$BROWSER_RECORD")
# The loopback address itself: another user who reads it from ps gets nothing from it.
[[ $address =~ ^http://127\.[0-9]+\.[0-9]+\.[0-9]+:[0-9]+/[0-9a-f]{32}/travel_route\.html$ ]] ||
  fail "the browser got '$address', not the page's loopback address"
# While the box is open, the window's own event loop serves the page written to disk.
fetch() { curl --silent --show-error --noproxy '*' --max-time 30 --output "$2" "$1"; }
fetch "$address" "$work/served.html" || fail "nothing is served at $address while the box is open"
cmp -s "$work/served.html" "$(realpath "$page")" || fail "the page served at $address is not $page"

# Tk draws the message itself, so the box is compared with Tk's box for the expected text.
pointer_on "$box"
steady_picture "$box" "$work/box.png"
xdotool mousemove --window "$box" 10 10
xdotool key Return
wait_hidden "the Map Generated box" "$box"
if ! fetch "$address" "$work/served-later.html" || ! cmp -s "$work/served-later.html" "$page"; then
  fail "the page is no longer served once the box is closed"
fi

reference_picture "Map HTML-File: $page" "$work/expected.png"
same_picture "$work/box.png" "$work/expected.png" ||
  fail "the box does not show 'Map HTML-File: $page' (see the pictures in $work)"
reference_picture "Map HTML-File: ${page%l}" "$work/other.png"
same_picture "$work/box.png" "$work/other.png" &&
  fail "a box with another message looks the same: the comparison proves nothing"

# The console area, read through the X selection as any other program would.
expected_console=""
i=0
while IFS= read -r name; do
  i=$((i + 1))
  status="GPS Location information found"
  [[ $name == walk_06.jpg ]] && status="NO GPS Location information found"
  expected_console+="Processed $i/$total: $name $status"$'\n'
done <<<"$names"
xdotool mousemove --window "$console" 30 30 click 1
xdotool key ctrl+slash
# The selection may still hold the chooser's entry until Tk has handled the key.
console_text=""
for _ in $(seq 1 100); do
  console_text=$(xclip -o -selection primary -t UTF8_STRING 2>/dev/null) || true
  [[ $console_text == Processed* ]] && break
  sleep 0.1
done
[[ "$console_text" == "${expected_console%$'\n'}" ]] ||
  fail "the console area shows:"$'\n'"$console_text"$'\n'"expected:"$'\n'"$expected_console"

"$close_window" "$main"
status=0
wait_ended "orvella, its window closed," "$orvella_pid" || status=$?
((status == 0)) || fail "orvella ended with status $status after its window was closed"
fetch "$address" "$work/served-after.html" 2>/dev/null && fail "the page is still served after orvella ended"
[[ ! -s $work/stderr ]] || fail "orvella wrote to stderr: $(cat "$work/stderr")"
[[ ! -e $work/sourced ]] || fail "orvella ran the script named on its command line"
echo "e2e: passed"
