#!/usr/bin/env bash
# The real program under a limited address space (prlimit --as), as a real X
# window: a count that cannot fit gives the error box, not a crash, and after OK
# the program fills again as ever.
set -euo pipefail
build=$(cd "$1" && pwd)
exe=$build/zerkol
shots=$build/screenshots
mkdir -p "$shots"

# AddressSanitizer reserves terabytes of address space up front: no limit fits it.
if ldd "$exe" 2>/dev/null | grep -q libasan; then
  echo "oom_window_test: skipped in a sanitizer build"
  exit 77
fi

source "$(dirname "$0")/xwindow.bash"
need_tools oom_window_test Xvfb xdotool xwininfo xprop import compare prlimit


inside() {
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  # 3 GB of address space: the program and a few hundred MB of values fit, the
  # 2 GB of values that 500 000 000 elements take do not.
  prlimit --as=$((3 << 30)) "$exe" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  local id x y
  id=$(wait_for_window "Зерколь" $pid) || { echo "oom_window_test: the window did not appear" >&2; return 1; }
  sleep 0.5
  window_origin "$id"
  memo() { import -window root -crop 319x352+$((x + 8))+$((y + 8)) "$1"; }

  fill_button
  sleep 0.5
  memo "$shots/oom-before.png"

  set_field count 500000000
  fill_button
  wait_for_window "zerkol" $pid >/dev/null || { echo "oom_window_test: no error box (the program $(kill -0 $pid 2>/dev/null && echo is still running || echo died))" >&2; return 1; }
  import -window root "$shots/oom-error.png"
  kill -0 $pid || { echo "oom_window_test: the program died" >&2; return 1; }
  xdotool key Return
  sleep 0.5
  [[ -z $(window_named "zerkol") ]] || { echo "oom_window_test: the error box did not close" >&2; return 1; }

  # Fill again with all values 0: the list must change.
  set_field count 200
  set_field maximum 1
  fill_button
  # The list changes once the program has given back what the failed fill took
  # and run the new one: within 10 s, however loaded the machine.
  local differing=0
  for _ in $(seq 1 20); do
    sleep 0.5
    kill -0 $pid || { echo "oom_window_test: the program died after the error" >&2; return 1; }
    memo "$shots/oom-after.png"
    differing=$(compare -metric AE "$shots/oom-before.png" "$shots/oom-after.png" /dev/null 2>&1 || true)
    [[ ${differing%% *} != 0 ]] && break
  done
  if [[ ${differing%% *} == 0 ]]; then
    echo "oom_window_test: the list did not change after the error box (within 10 s)" >&2
    return 1
  fi
  echo "oom_window_test: error box shown and closed, the program filled again; screenshots in $shots"
}

in_virtual_display inside "$build" "${2:-}"
