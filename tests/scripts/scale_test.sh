#!/usr/bin/env bash
# The real program on a screen at twice the pixel density (QT_SCALE_FACTOR=2
# under Xvfb): the window comes up at twice its size, offers the window manager
# its icon in every size, and the About box's picture is the icon's own 64 px
# image, not the 32 px one blown up. Screenshots land beside the 1x ones:
# build/screenshots/main-2x.png, filled-2x.png and about-2x.png.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
exe=$build/zerkol
shots=$build/screenshots
mkdir -p "$shots"

source "$(dirname "$0")/xwindow.bash"
need_tools scale_test Xvfb xdotool xwininfo xprop import convert compare rsvg-convert

scale=2

# The About box's window, once it is shown (within 10 s).
about_window() {
  local id
  for _ in $(seq 1 100); do
    id=$(window_named "О программе")
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

run() {
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  QT_SCALE_FACTOR=$scale "$exe" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  local id about x y failures=0
  if ! id=$(wait_for_window "Зерколь" $pid); then
    echo "scale_test: no window titled Зерколь appeared" >&2
    return 1
  fi
  sleep 0.5
  local size
  size=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
  if [[ $size != "$((526 * scale))x$((373 * scale))" ]]; then
    echo "scale_test: the window is $size at scale $scale, not $((526 * scale))x$((373 * scale))" >&2
    failures=$((failures + 1))
  fi
  # The window manager gets the icon in the sizes a scaled title bar, switcher
  # or dock asks for.
  local icons
  icons=$(xprop -id "$id" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | paste -sd' ')
  for want in 32 64 128; do
    if [[ $icons != *"Icon ($want x $want)"* ]]; then
      echo "scale_test: the window offers no $want px icon (it has: $icons)" >&2
      failures=$((failures + 1))
    fi
  done
  window_origin "$id"
  import -window "$id" "$shots/main-2x.png"

  # Fill and Find, at twice the designed positions.
  xdotool mousemove $((x + (337 + 92) * scale)) $((y + (125 + 12) * scale)) click 1
  sleep 0.3
  xdotool mousemove $((x + (337 + 92) * scale)) $((y + (157 + 12) * scale)) click 1
  sleep 0.3
  import -window "$id" "$shots/filled-2x.png"
  # The corner label opens the About box.
  xdotool mousemove $((x + (504 + 8) * scale)) $((y + (352 + 8) * scale)) click 1
  if ! about=$(about_window); then
    import -window root "$shots/about-2x.png"
    echo "scale_test: the About box did not open (the screen as it was: $shots/about-2x.png)" >&2
    return 1
  fi
  sleep 0.5
  window_origin "$about"
  import -window "$about" "$shots/about-2x.png"

  # The picture sits at (16, 24) of the box (panel at 8, 8; image at 8, 16 in
  # it). Where the icon is opaque (elsewhere the bevel shows through), its 64 x 64
  # device pixels must be the SVG rendered at 64 px: the 32 px image scaled up
  # differs in most of them.
  local scratch differing
  scratch=$(mktemp -d)
  rsvg-convert -w 64 -h 64 "$source/ui/zerkol.svg" -o "$scratch/icon.png"
  convert "$scratch/icon.png" -alpha extract -threshold 99% "$scratch/opaque.png"
  convert "$shots/about-2x.png" -crop "64x64+$((16 * scale))+$((24 * scale))" +repage \
    "$scratch/opaque.png" -compose multiply -composite "$scratch/shown.png"
  convert "$scratch/icon.png" -background black -flatten \
    "$scratch/opaque.png" -compose multiply -composite "$scratch/want.png"
  differing=$(compare -metric AE -fuzz 3% "$scratch/shown.png" "$scratch/want.png" null: 2>&1 || true)
  rm -rf "$scratch"
  if [[ $differing != 0 ]]; then
    echo "scale_test: the About box's picture is not the icon's 64 px image ($differing pixels differ)" >&2
    failures=$((failures + 1))
  fi
  xdotool key Return
  sleep 0.3
  ((failures == 0)) || return 1
  echo "scale_test: window and About box at scale $scale, icon sharp; screenshots in $shots"
}

if [[ ${2:-} == --inside ]]; then
  run
else
  # Room for the window at twice its size.
  with_virtual_display 1600x1000x24 bash "$0" "$build" --inside
fi
