#!/usr/bin/env bash
# The real program started with bad display settings, a user's or another
# program's: each gets one line on standard error and a window of a size the
# screen shows, at once. Once QT_FONT_DPI=1 (and the desktop's Xft.dpi of 1)
# crashed it at start, a scale of 0, nan or inf left a process that never showed
# a window, -1 made it 65,376 pixels wide, and a scale of 1000 or a font DPI of
# 10,000 took gigabytes and minutes painting a window of 32,767 pixels.
set -euo pipefail
build=$(cd "$1" && pwd)
exe=$build/zerkol
logs=$build/settings-test
mkdir -p "$logs"

source "$(dirname "$0")/xwindow.bash"
need_tools settings_test Xvfb xdotool xwininfo xprop

screen_w=1280 screen_h=1024

# Starts the program with the settings $2… (NAME=value), the case named $1, and
# checks its window and what it said.
check() {
  local name=$1 id= size w h lines peak status=0
  shift
  env "$@" "$exe" 2>"$logs/$name.log" &
  local pid=$!
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --pid $pid 2>/dev/null | head -1) || true
    [[ -n $id ]] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $id ]]; then
    wait $pid 2>/dev/null || status=$?
    echo "settings_test: $name: no window (status $status): $(head -c 300 "$logs/$name.log")" >&2
    return 1
  fi
  sleep 0.3
  size=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
  read -r w h <<<"$size"
  peak=$(awk '/VmHWM/ {print $2}' /proc/$pid/status)
  kill $pid
  wait $pid 2>/dev/null || true
  lines=$(grep -c '^zerkol: ' "$logs/$name.log" || true)
  local failed=0
  if ((w < 526 || h < 373 || w > screen_w || h > screen_h)); then
    echo "settings_test: $name: the window is ${w}x$h on a ${screen_w}x$screen_h screen" >&2
    failed=1
  fi
  if ((lines != 1)); then
    echo "settings_test: $name: $lines lines said what was used, not one: $(cat "$logs/$name.log")" >&2
    failed=1
  fi
  if ((peak > 300000)); then
    echo "settings_test: $name: $((peak / 1024)) MB at its peak" >&2
    failed=1
  fi
  ((failed == 0)) && echo "settings_test: $name: ${w}x$h, $((peak / 1024)) MB: $(grep '^zerkol: ' "$logs/$name.log")"
  return $failed
}

run() {
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI
  local failures=0 value
  for value in 0 -1 nan inf 1000; do
    check "scale-$value" QT_SCALE_FACTOR=$value || failures=$((failures + 1))
  done
  check screens-inf "QT_SCREEN_SCALE_FACTORS=inf" || failures=$((failures + 1))
  for value in 1 10000; do
    check "font-dpi-$value" QT_FONT_DPI=$value || failures=$((failures + 1))
  done
  # The desktop's own font DPI, as a settings program writes it for every client.
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t1')"
  check xft-dpi-1 || failures=$((failures + 1))
  xprop -root -remove RESOURCE_MANAGER
  ((failures == 0))
}

if [[ ${2:-} == --inside ]]; then
  run
else
  with_virtual_display ${screen_w}x${screen_h}x24 bash "$0" "$build" --inside
fi
