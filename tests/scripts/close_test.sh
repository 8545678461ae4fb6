#!/usr/bin/env bash
# The desktop closes the main window while a long Fill runs (its title bar's
# close button; the window manager's close), or another client destroys it: the
# fill stops as Cancel stops it, the window closes and the program ends, with
# status 0. Once the close was dropped while the progress window was up, and the
# program ran on; a destroyed window left it running with no window at all.
set -euo pipefail
build=$(cd "$1" && pwd)
exe=$build/zerkol
here=$(cd "$(dirname "$0")" && pwd)

source "$here/xwindow.bash"
need_tools close_test Xvfb xdotool xwininfo xprop python3

# A shown window of the process $2 other than $1: the progress window. By the
# process, as the titles read differently in each locale.
other_window() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$2" 2>/dev/null); do
    ((id != $1)) && { printf '0x%x\n' "$id"; return 0; }
  done
  return 0
}

# Closes the window $1 the way $2 names: asked as a window manager asks, or
# destroyed by another client.
close_window() {
  case $2 in
    asked) python3 "$here/wm_close.py" "$1" ;;
    destroyed) xdotool windowclose "$1" ;;
  esac
}

# Starts the program and sets pid, id (its main window's) and x, y (where it is).
start_program() {
  "$exe" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  if ! id=$(wait_for_window "Зерколь" $pid); then
    echo "close_test: no window titled Зерколь appeared" >&2
    return 1
  fi
  window_origin "$id"
}

# Waits up to 5 s for a second window of the program's (the progress window, the
# About box); fails, saying that $1 opened none, if none shows.
second_window() {
  local other=
  for _ in $(seq 1 100); do
    other=$(other_window "$id" $pid)
    [[ -n $other ]] && return 0
    sleep 0.05
  done
  echo "close_test: $1 opened no window" >&2
  return 1
}

# Waits up to 10 s for the program to end, and checks it ended with status 0; $1
# says what was done to its window.
ends_at_once() {
  local status=
  for _ in $(seq 1 100); do
    if ! kill -0 $pid 2>/dev/null; then
      wait $pid && status=0 || status=$?
      break
    fi
    sleep 0.1
  done
  if [[ -z $status ]]; then
    echo "close_test: the program still runs 10 s after its window was $1" >&2
    return 1
  fi
  ((status == 0)) || { echo "close_test: the program ended with status $status (window $1)" >&2; return 1; }
  trap - EXIT
}

# Fills 10^8 values and closes the main window the way $1 names while the
# progress window is up.
close_during_fill() {
  local id x y
  start_program || return 1
  set_field count 100000000
  fill_button
  second_window "the fill" || return 1
  close_window "$id" "$1"
  ends_at_once "$1 during Fill"
}

# Another client destroys the main window while the About box is open: the box
# is answered as the program's own close answers it, and the program ends. Once
# it ran on with no window after the box's OK.
destroyed_under_about_box() {
  local id x y
  start_program || return 1
  corner_label
  second_window "the corner label" || return 1
  xdotool windowclose "$id"
  ends_at_once "destroyed under the About box"
}

run() {
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  close_during_fill asked
  close_during_fill destroyed
  destroyed_under_about_box
  echo "close_test: its window asked to close or destroyed during Fill, or destroyed under the About box, the program ended at once with status 0"
}

in_virtual_display run "$build" "${2:-}"
