# Shared by the real-window tests: find the program's windows under X and work
# its controls with the mouse and keys, at their places in the main window.
# Sourced, not run (CTest runs only the *.sh files here).

# A window of the program's whose title is exactly $1 (the toolkit's own 1x1
# leader window, titled after the program too, has no class).
window_named() {
  xwininfo -root -tree 2>/dev/null | awk -v name="\"$1\":" '$2 == name && $3 != "()" {print $1; exit}'
}

# Waits up to 30 s for the window titled $1 and prints its id; fails if the
# process $2 (when given) ends first.
wait_for_window() {
  local id
  for _ in $(seq 1 300); do
    id=$(window_named "$1")
    [[ -n $id ]] && { echo "$id"; return 0; }
    [[ -n ${2:-} ]] && ! kill -0 "$2" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}

# Sets x and y to the screen position of the window $1's client area.
window_origin() {
  local geometry
  geometry=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
}

# Clicks at a point of the main window (x, y from window_origin).
click_at() { xdotool mousemove $((x + $1)) $((y + $2)) click 1; }

fill_button() { click_at $((337 + 92)) $((125 + 12)); }
find_button() { click_at $((337 + 92)) $((157 + 12)); }
corner_label() { click_at $((504 + 8)) $((352 + 8)); }

# Replaces the text of the count field (count) or the maximum field (maximum).
set_field() {
  local top=21
  [[ $1 == maximum ]] && top=53
  click_at $((337 + 109 + 20)) $((8 + top + 11))
  xdotool key ctrl+a type "$2"
}

# Fails with a clear line unless every tool named after the test's name ($1) is there.
need_tools() {
  local test=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$test: $tool is missing (scripts/deps installs it)" >&2; exit 1; }
  done
}

# Runs the function $1 inside a virtual display: xvfb-run starts the calling script
# ($0, with the build folder $2) again with --inside, and that run calls $1.
in_virtual_display() {
  if [[ ${3:-} == --inside ]]; then
    "$1"
  else
    xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$2" --inside
  fi
}
