# shellcheck shell=bash
# Drives Orvella under Wine on Xvfb; sourced by the installer test and the Windows
# screenshot script. Needs DISPLAY, WINEPREFIX (a folder of its own) and PROBE, the
# path of window_probe.exe: Wine draws the controls itself, so X sees only top-level
# windows, and the probe asks Windows where a control is and what it says.

# A fresh prefix with a wineserver kept running, so that each later start costs a
# fraction of a second. Its services get no output pipe to hold open.
wine_prefix_start() {
  export LANG=C.UTF-8 WINEDEBUG=${WINEDEBUG:--all}
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wineboot -i </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

wine_prefix_stop() {
  wineserver -k 2>/dev/null || true
}

# The probe's lines (class, rectangle, text) for the visible window titled $1.
probe() { wine "$PROBE" "$1" </dev/null 2>/dev/null; }

# The title of a visible top-level window other than those named, once there is one.
new_window_title() {
  local title known
  for _ in $(seq 1 300); do
    while IFS= read -r id; do
      title=$(xdotool getwindowname "$id" 2>/dev/null) || continue
      [[ -n $title ]] || continue
      known=0
      for name in "$@"; do [[ $title == "$name" ]] && known=1; done
      ((known)) || { printf '%s\n' "$title"; return 0; }
    done < <(xdotool search --onlyvisible --name '.' 2>/dev/null)
    sleep 0.2
  done
  echo "gave up waiting for a window besides: $*" >&2
  return 1
}

# Waits until the window titled $1 shows a control of class $2 with text $3, then
# prints its centre on the screen ("x y").
control_centre() {
  local line
  for _ in $(seq 1 300); do
    line=$(probe "$1" | awk -F'\t' -v c="$2" -v t="$3" '$1 == c && $3 == t { print $2; exit }')
    if [[ -n $line ]]; then
      read -r x y w h <<<"$line"
      echo "$((x + w / 2)) $((y + h / 2))"
      return 0
    fi
    sleep 0.2
  done
  echo "gave up waiting for the $2 '$3' in '$1'" >&2
  return 1
}

# Clicks the control of class $2 with text $3 in the window titled $1.
click_control() {
  local centre
  centre=$(control_centre "$@") || return 1
  # shellcheck disable=SC2086 # "X Y": two words
  xdotool mousemove $centre click 1
}

# In the system folder dialog that "Choose Folder" opened: types the Windows path $1
# into its "File name" box and accepts it. Prints the dialog's title.
choose_folder_in_dialog() {
  local dialog field
  dialog=$(new_window_title Orvella) || return 1
  # The box right of the "File name:" label is the only edit field with a label before it.
  field=$(probe "$dialog" | awk -F'\t' '
    $1 == "Static" && $3 == "File name:" { label = 1; next }
    label && $1 == "Edit" { print $2; exit }')
  [[ -n $field ]] || { echo "no 'File name:' field in '$dialog'" >&2; return 1; }
  read -r x y w h <<<"$field"
  # xdotool types a character missing from the keymap by remapping a spare key for a
  # moment, and a busy Wine can miss that change and drop the character: read the box
  # back and type again until it holds the whole path.
  local typed="" attempt
  for attempt in 1 2 3 4 5; do
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    xdotool key ctrl+a BackSpace
    xdotool type --delay 40 "$1"
    sleep 0.3
    typed=$(probe "$dialog" | awk -F'\t' -v at="$field" '$1 == "Edit" && $2 == at { print $3; exit }')
    [[ $typed == "$1" ]] && break
    echo "the 'File name:' box holds '$typed' after typing '$1' (attempt $attempt)" >&2
  done
  [[ $typed == "$1" ]] || return 1
  xdotool key Return
  printf '%s\n' "$dialog"
}

# Clicks the one button of the window titled $1. Tk draws its buttons' labels itself,
# so Windows knows them only as untitled buttons; Orvella's main window has one.
click_only_button() {
  local buttons
  for _ in $(seq 1 300); do
    buttons=$(probe "$1" | awk -F'\t' '$1 == "Button" { print $2 }')
    [[ -n $buttons ]] && break
    sleep 0.2
  done
  [[ $(wc -l <<<"$buttons") == 1 && -n $buttons ]] || { echo "'$1' has not exactly one button" >&2; return 1; }
  read -r x y w h <<<"$buttons"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

# Clicks the OK button of the message box titled $1, once it shows one, until the box
# has gone: a click that comes while Wine is still mapping the box reaches no window.
close_box() {
  click_control "$1" Button OK || return 1
  for _ in $(seq 1 50); do
    sleep 0.3
    probe "$1" >/dev/null || return 0
    click_control "$1" Button OK || return 1
  done
  echo "the box '$1' stayed open" >&2
  return 1
}
