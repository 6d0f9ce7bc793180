# shellcheck shell=bash
# Drives Orvella's window under Xvfb with xdotool as a person would; sourced by
# the screenshot scripts and the end-to-end test. Needs DISPLAY set.

# Repeats a command until it prints something (up to a minute) and prints its
# first line; says what it waited for and fails when nothing came.
wait_for_output() {
  local what=$1 out
  shift
  for _ in $(seq 1 600); do
    if out=$("$@" 2>/dev/null) && [[ -n $out ]]; then
      printf '%s\n' "${out%%$'\n'*}"
      return 0
    fi
    sleep 0.1
  done
  echo "gave up waiting for $what" >&2
  return 1
}

# The visible window whose title is exactly $1, once it is there.
wait_for_window() {
  wait_for_output "the window '$1'" xdotool search --onlyvisible --name "^$1\$"
}

# The ten widgets of the main window $1, top of the stacking order first. Tk
# stacks siblings in reverse order of creation: "Choose Folder" is the 7th.
main_window_widgets() {
  local inner
  inner=$(xwininfo -children -id "$1" | awk '$1 ~ /^0x/ { print $1; exit }')
  xwininfo -children -id "$inner" | awk '$1 ~ /^0x/ { print $1 }'
}

# Presses "Choose Folder" in the main window $1, types the folder $2 into Tk's
# directory dialog and accepts it.
choose_folder_in_window() {
  local button chooser
  button=$(main_window_widgets "$1" | sed -n 7p)
  xdotool mousemove --window "$button" 20 10 click 1
  chooser=$(wait_for_window "Choose Directory") || return 1
  # No window manager: the keys go to the window under the pointer.
  xdotool mousemove --window "$chooser" 40 40
  xdotool key ctrl+slash BackSpace
  xdotool type --delay 15 "$2"
  xdotool key Return
  # A first Return only changes into a folder that the dialog was not showing.
  sleep 0.5
  if xdotool search --onlyvisible --name '^Choose Directory$' >/dev/null 2>&1; then
    xdotool key Return
  fi
}

# Writes the picture of window $1 to $3 once two pictures taken $2 seconds apart are
# the same (the window has finished redrawing), with the pointer off the window.
# Scratch files go to the folder $4.
save_steady_picture() {
  local window=$1 pause=$2 output=$3 scratch=$4
  xdotool mousemove 1279 1023
  import -window "$window" "$scratch/last.png"
  for _ in $(seq 1 50); do
    sleep "$pause"
    import -window "$window" "$scratch/now.png"
    compare -metric AE "$scratch/now.png" "$scratch/last.png" null: >/dev/null 2>&1 && break
    mv "$scratch/now.png" "$scratch/last.png"
  done
  mkdir -p "$(dirname "$output")"
  convert "$scratch/now.png" -strip "$output"
}
