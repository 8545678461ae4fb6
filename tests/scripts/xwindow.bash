# Shared by the real-window tests: find the program's windows under X and work
# its controls with the mouse and keys, at their places in the main window.
# Sourced, not run (CTest runs only the *.sh files here).

# The bytes of the text $1 as xprop prints an 8-bit property in the 8x format.
hex_bytes() {
  printf '%s' "$1" | od -An -v -tu1 | awk '{for (i = 1; i <= NF; i++) printf "%s0x%x", (n++ ? ", " : ""), $i}'
}

# The shown windows of the program's whose title is exactly $1, one id a line.
# The title is read as the UTF-8 bytes of _NET_WM_NAME: xwininfo renders names
# in the locale's encoding, which in the POSIX locale cannot show a Cyrillic
# title at all. The toolkit's own 1x1 leader window, titled after the program
# too, has no class; Wine keeps a closed window's X window, unmapped.
windows_named() {
  local want id
  want="_NET_WM_NAME $(hex_bytes "$1")"
  for id in $(xwininfo -root -tree 2>/dev/null | awk '$1 ~ /^0x/ && /": \("/ {print $1}'); do
    [[ $(xprop -id "$id" -notype -f _NET_WM_NAME 8x ' $0+' _NET_WM_NAME 2>/dev/null) == "$want" ]] || continue
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    echo "$id"
  done
  return 0
}

# The first of them, if any.
window_named() {
  windows_named "$1" | head -n 1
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

# The designed place of the main window's control $1, read from its form
# description (ui/Unit1.ui, found beside this script's folder): "x y width
# height" in the window's client area, each parent's offset added. The window
# opens at its designed size, so a control is where the description puts it.
designed_rect() {
  awk -v want="$1" '
    /<widget / {
      depth++
      match($0, /name="[^"]*"/)
      names[depth] = substr($0, RSTART + 6, RLENGTH - 7)
    }
    /<\/widget>/ { depth-- }
    /<property name="geometry"/ { geometry = 1 }
    geometry && /<(x|y|width|height)>/ {
      tag = $0; sub(/^[ \t]*</, "", tag); sub(/>.*/, "", tag)
      value = $0; gsub(/[^0-9-]/, "", value)
      rect[depth, tag] = value
      if (tag == "height") {
        geometry = 0
        if (names[depth] == want) {
          x = 0; y = 0
          for (d = 2; d <= depth; d++) { x += rect[d, "x"]; y += rect[d, "y"] }
          print x, y, rect[depth, "width"], rect[depth, "height"]
          exit
        }
      }
    }' "$(dirname "${BASH_SOURCE[0]}")/../../ui/Unit1.ui"
}

# Clicks at a point of the main window (x, y from window_origin).
click_at() { xdotool mousemove $((x + $1)) $((y + $2)) click 1; }

# Clicks a control of the main window at its centre, or $2 pixels from its left edge.
click_control() {
  local cx cy cw ch
  read -r cx cy cw ch < <(designed_rect "$1")
  [[ -n $ch ]] || { echo "xwindow: no control $1 in the form description" >&2; return 1; }
  click_at $((cx + ${2:-$((cw / 2))})) $((cy + ch / 2))
}

fill_button() { click_control Button1; }
find_button() { click_control Button3; }
corner_label() { click_control StaticText7; }

# Replaces the text of the count field (count) or the maximum field (maximum),
# clicked in its text, clear of the arrow buttons at its right.
set_field() {
  local field=SpinEdit1
  [[ $1 == maximum ]] && field=SpinEdit2
  click_control $field 20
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

# Runs the command "${@:2}" on a virtual X display of its own, a screen of $1
# (WIDTHxHEIGHTxDEPTH), and returns its status. Xvfb picks the display's number
# itself (-displayfd), the first whose sockets it can have: xvfb-run -a guesses
# a free one from lock files, which runs started at once guess alike, and which
# runs in another chroot or container on the same machine cannot see at all.
with_virtual_display() {
  local screen=$1 dir xvfb display= status=0
  shift
  dir=$(mktemp -d /tmp/zerkol-xvfb.XXXXXX)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb=$!
  # The number comes as a line once the server takes connections; a line read
  # before its end would be part of the number.
  for _ in $(seq 1 300); do
    read -r display <"$dir/display" 2>/dev/null && [[ -n $display ]] && break
    display=
    kill -0 $xvfb 2>/dev/null || break
    sleep 0.05
  done
  if [[ -z $display ]]; then
    echo "xwindow: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    kill $xvfb 2>/dev/null || true
    rm -rf "$dir"
    return 1
  fi
  env -u XAUTHORITY DISPLAY=":$display" "$@" || status=$?
  kill $xvfb 2>/dev/null || true
  wait $xvfb 2>/dev/null || true
  rm -rf "$dir"
  return $status
}

# Runs the function $1 inside a virtual display: the calling script ($0, with the
# build folder $2) starts again there with --inside, and that run calls $1.
in_virtual_display() {
  if [[ ${3:-} == --inside ]]; then
    "$1"
  else
    with_virtual_display 1024x768x24 bash "$0" "$2" --inside
  fi
}
