#!/usr/bin/env bash
# The desktop closes the main window while a long Fill runs (its title bar's
# close button; the window manager's close): the fill stops as Cancel stops it,
# the window closes and the program ends, with status 0. Once the close was
# dropped while the progress window was up, and the program ran on.
set -euo pipefail
build=$(cd "$1" && pwd)
exe=$build/zerkol
here=$(cd "$(dirname "$0")" && pwd)

source "$here/xwindow.bash"
need_tools close_test Xvfb xdotool xwininfo xprop python3

# A window of the program's other than $1: the progress window.
other_window() {
  { windows_named "Зерколь"; windows_named "zerkol"; } | grep -vx -m 1 "$1" || true
}

run() {
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  "$exe" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  local id x y progress=
  if ! id=$(wait_for_window "Зерколь" $pid); then
    echo "close_test: no window titled Зерколь appeared" >&2
    return 1
  fi
  window_origin "$id"
  set_field count 100000000
  fill_button
  for _ in $(seq 1 100); do
    progress=$(other_window "$id")
    [[ -n $progress ]] && break
    sleep 0.05
  done
  [[ -n $progress ]] || { echo "close_test: the fill showed no progress window" >&2; return 1; }
  python3 "$here/wm_close.py" "$id"
  local status=
  for _ in $(seq 1 100); do
    if ! kill -0 $pid 2>/dev/null; then
      wait $pid && status=0 || status=$?
      break
    fi
    sleep 0.1
  done
  if [[ -z $status ]]; then
    echo "close_test: the program still runs 10 s after its window was closed during Fill" >&2
    return 1
  fi
  ((status == 0)) || { echo "close_test: the program ended with status $status" >&2; return 1; }
  trap - EXIT
  echo "close_test: closed during Fill, the program ended at once with status 0"
}

in_virtual_display run "$build" "${2:-}"
