#!/usr/bin/env bash
# Starts the built program as a real X window under Xvfb, checks that its window
# appears with its caption, and saves screenshots into the build folder.
set -euo pipefail
build=$(cd "$1" && pwd)
exe=$build/zerkol
shots=$build/screenshots
mkdir -p "$shots"

if ! command -v xvfb-run >/dev/null; then
  echo "window_test: xvfb-run is missing (scripts/deps installs it)" >&2
  exit 1
fi

run() {
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  "$exe" &
  local pid=$!
  trap 'kill $pid 2>/dev/null || true' RETURN
  local id=""
  for _ in $(seq 1 100); do
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"Зерколь"/ {print $1; exit}')
    [[ -n $id ]] && break
    kill -0 $pid 2>/dev/null || { echo "window_test: the program exited before showing its window" >&2; return 1; }
    sleep 0.1
  done
  if [[ -z $id ]]; then
    echo "window_test: no window titled Зерколь appeared" >&2
    return 1
  fi
  sleep 0.5
  import -window root "$shots/main.png"
  if command -v xdotool >/dev/null; then
    local geometry
    geometry=$(xwininfo -id "$id")
    local x y
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
    # Fill, then Find: the list and the labels as a user sees them.
    xdotool mousemove $((x + 337 + 92)) $((y + 125 + 12)) click 1
    sleep 0.3
    xdotool mousemove $((x + 337 + 92)) $((y + 157 + 12)) click 1
    sleep 0.3
    import -window root "$shots/filled.png"
    # The corner label opens the About box.
    xdotool mousemove $((x + 504 + 8)) $((y + 352 + 8)) click 1
    sleep 0.5
    import -window root "$shots/about.png"
    xdotool key Return
    sleep 0.3
    # Ten million values: the list must look as it does with two hundred.
    xdotool mousemove $((x + 337 + 109 + 20)) $((y + 8 + 21 + 11)) click 1
    xdotool key ctrl+a type 10000000
    xdotool mousemove $((x + 337 + 92)) $((y + 125 + 12)) click 1
    sleep 3
    import -window root "$shots/filled-10M.png"
  fi
  echo "window_test: window $id shown; screenshots in $shots"
}

# xvfb-run starts this script again inside the virtual display.
if [[ ${2:-} == --inside ]]; then
  run
else
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$build" --inside
fi
