#!/usr/bin/env bash
# The real program at scales from 0.5 to 4 (QT_SCALE_FACTOR under Xvfb): every
# control where designed, none under another. Below 1 the toolkit cannot paint
# (it painted every control unshrunk over its neighbours, the list over them
# all), so the window shows as at 1, and says so; from 1 up it is the designed
# window at that size, the Fill button where designed. Screenshots land in
# build/screenshots/main-<scale>x.png.
set -euo pipefail
build=$(cd "$1" && pwd)
exe=$build/zerkol
shots=$build/screenshots
mkdir -p "$shots"

source "$(dirname "$0")/xwindow.bash"
need_tools scale_range_test Xvfb xdotool xwininfo import convert compare

# Starts the program at scale $1, waits for its window and sets id, pid and the
# shot's file; the caret is hidden so that pictures compare.
start_at() {
  QT_SCALE_FACTOR=$1 "$exe" 2>"$shots/scale-$1.log" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  for _ in $(seq 1 300); do
    id=$(xdotool search --onlyvisible --pid $pid 2>/dev/null | head -1) || true
    [[ -n $id ]] && break
    sleep 0.1
  done
  [[ -n $id ]] || { echo "scale_range_test: no window at scale $1" >&2; return 1; }
  sleep 0.7
  shot=$shots/main-${1}x.png
  import -window "$id" "$shot"
}

stop() {
  kill $pid
  wait $pid 2>/dev/null || true
  trap - EXIT
}

# The colour of the pixel at ($1, $2) of the picture $3.
pixel() { convert "$3" -format "%[pixel:p{$1,$2}]" info:; }

run() {
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  local failures=0 scale size want bx by bw bh
  read -r bx by bw bh < <(designed_rect Button1)
  start_at 1
  local designed=$shot
  stop
  for scale in 0.5 0.75; do
    start_at $scale
    size=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    stop
    # The caret may blink in the first field between the two pictures.
    local differing
    differing=$(compare -metric AE "$designed" "$shot" null: 2>&1 || true)
    if [[ $size != 526x373 || ! ${differing%% *} -lt 40 ]]; then
      echo "scale_range_test: at scale $scale the window is $size and $differing pixels differ from scale 1 ($shot)" >&2
      failures=$((failures + 1))
    fi
    if ! grep -q 'cannot be drawn smaller' "$shots/scale-$scale.log"; then
      echo "scale_range_test: at scale $scale the program did not say it shows the window larger" >&2
      failures=$((failures + 1))
    fi
  done
  # The button's face, not the list's white over it.
  local white
  white=$(convert -size 1x1 xc:white -format "%[pixel:p{0,0}]" info:)
  for scale in 1.25 1.75 4; do
    start_at $scale
    size=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    stop
    want=$(awk -v s=$scale 'BEGIN {printf "%dx%d", int(526 * s + 0.5), int(373 * s + 0.5)}')
    local at
    at=$(pixel "$(awk -v s=$scale -v x=$((bx + 4)) 'BEGIN {print int(x * s)}')" \
      "$(awk -v s=$scale -v y=$((by + bh / 2)) 'BEGIN {print int(y * s)}')" "$shot")
    if [[ $size != "$want" || $at == "$white" ]]; then
      echo "scale_range_test: at scale $scale the window is $size (not $want), the Fill button's face $at ($shot)" >&2
      failures=$((failures + 1))
    fi
  done
  ((failures == 0)) || return 1
  echo "scale_range_test: the window as designed at scales 0.5, 0.75, 1, 1.25, 1.75 and 4; screenshots in $shots"
}

if [[ ${2:-} == --inside ]]; then
  run
else
  with_virtual_display 2200x1600x24 bash "$0" "$build" --inside
fi
