#!/usr/bin/env bash
# Starts the built program as a real X window under Xvfb, checks that its window
# appears with its caption, and saves screenshots into the build folder.
set -euo pipefail
build=$(cd "$1" && pwd)
exe=$build/zerkol
shots=$build/screenshots
mkdir -p "$shots"

source "$(dirname "$0")/xwindow.bash"
need_tools window_test Xvfb xdotool xwininfo xprop od import


run() {
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  "$exe" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  local id x y
  if ! id=$(wait_for_window "Зерколь" $pid); then
    echo "window_test: no window titled Зерколь appeared (the program $(kill -0 $pid 2>/dev/null && echo is still running || echo exited))" >&2
    return 1
  fi
  sleep 0.5
  import -window root "$shots/main.png"
  window_origin "$id"
  # Fill, then Find: the list and the labels as a user sees them.
  fill_button
  sleep 0.3
  find_button
  sleep 0.3
  import -window root "$shots/filled.png"
  # The corner label opens the About box.
  corner_label
  sleep 0.5
  import -window root "$shots/about.png"
  xdotool key Return
  sleep 0.3
  # Ten million values: the list must look as it does with two hundred.
  set_field count 10000000
  fill_button
  sleep 3
  import -window root "$shots/filled-10M.png"
  echo "window_test: window $id shown; screenshots in $shots"
}

in_virtual_display run "$build" "${2:-}"
