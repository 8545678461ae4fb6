#!/usr/bin/env bash
# The real program under a Wayland compositor with a pointer over its window
# while long commands run: fills of 10^8 values one after another, the pointer
# moving over the list, which the busy cursor covers. The toolkit's Wayland
# client (Qt 6.4) drew the theme's animated busy cursor itself, a new picture
# each frame, and crashed on a frame's answer from the compositor: with the
# protocol logged (WAYLAND_DEBUG=1, as the crash was first seen), within the
# first two fills every time. Fails if the program dies.
#
# The compositor is weston on its X11 backend, inside Xvfb: its pointer is the X
# pointer, which xdotool moves. Weston places windows itself, so the main
# window is found as what changed on the screen when it was shown.
# KEEP=1 keeps the logs (the folder is named on failure).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xwindow.bash"
need_tools wayland_busy_cursor_test Xvfb weston xdotool import convert

fills=${ZERKOL_BUSY_FILLS:-5}
count=100000000

if [[ ${2:-} != --inside ]]; then
  with_virtual_display 1280x1024x24 bash "$0" "$build" --inside
  exit
fi

runtime=$(mktemp -d /tmp/zerkol-wayland-busy.XXXXXX)
chmod 700 "$runtime"
weston_pid= program=
cleanup() {
  # Each helper is ended whatever became of the others: one already gone must
  # not stop the rest (nor leave them holding the test's output open).
  set +e
  [[ -n $program ]] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
  [[ -n $weston_pid ]] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  [[ -n ${KEEP:-} ]] || rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  KEEP=1
  echo "wayland_busy_cursor_test: $* (logs in $runtime)" >&2
  exit 1
}

printf '[core]\nidle-time=0\n[shell]\npanel-position=none\n' >"$runtime/weston.ini"
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --width=1280 --height=1024 \
  --socket=wayland-busy -c "$runtime/weston.ini" >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 1 100); do
  [[ -S $runtime/wayland-busy ]] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -S $runtime/wayland-busy ]] || { cat "$runtime/weston.log" >&2; fail "weston did not start"; }
sleep 1
import -window root "$runtime/desktop.png"

# Under the sanitizers the Wayland client library leaves allocations behind at
# exit; the program's own leaks are checked by the other runs.
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-busy QT_QPA_PLATFORM=wayland QT_IM_MODULE=none WAYLAND_DEBUG=1 \
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 DISPLAY= \
  "$build/zerkol" >"$runtime/program.log" 2>&1 &
program=$!

# The main window's frame: the box around what its showing changed.
frame=
for _ in $(seq 1 60); do
  sleep 0.5
  kill -0 "$program" 2>/dev/null || break
  import -window root "$runtime/shown.png"
  frame=$(convert "$runtime/desktop.png" "$runtime/shown.png" -compose difference -composite \
    -threshold 0 -trim -format '%w %h %X %Y' info: 2>/dev/null || true)
  read -r fw fh _ _ <<<"$frame"
  ((${fw:-0} > 500 && ${fh:-0} > 370)) && break
  frame=
done
[[ -n $frame ]] || fail "the main window was not shown"
read -r fw fh fx fy <<<"$frame"
# The client area: the toolkit's own frame is as wide on each side and under it.
read -r _ _ cw ch < <(designed_rect Form1)
side=$(((fw - cw) / 2))
x=$((${fx#+} + side)) y=$((${fy#+} + fh - ch - side))

set_field count "$count"
read -r lx ly lw lh < <(designed_rect Memo1)
for i in $(seq 1 "$fills"); do
  fill_button
  # The pointer held still over the list while the command runs, the busy
  # cursor under it.
  xdotool mousemove $((x + lx + 40 + i * 8)) $((y + ly + lh / 2))
  sleep 3
  kill -0 "$program" 2>/dev/null || break
done

status=0
if kill -0 "$program" 2>/dev/null; then
  kill "$program"
  wait "$program" || status=$?
  program=
  ((status == 0 || status == 143)) || fail "the program ended with status $status"
else
  wait "$program" || status=$?
  program=
  ((status > 128)) && fail "the program crashed (signal $(kill -l $((status - 128)))) during fill $i of $fills"
  fail "the program ended (status $status) during fill $i of $fills"
fi
echo "wayland_busy_cursor_test: $fills fills of $count values with the pointer over the window, no crash"
