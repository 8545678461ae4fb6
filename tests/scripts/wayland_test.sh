#!/usr/bin/env bash
# The window tests under a real Wayland compositor: weston's headless backend,
# started here on a socket of its own, at scale 1 and at scale 2. They catch
# what only Wayland shows: a modal window must name its parent to the compositor
# (xdg_toplevel.set_parent, read from the protocol log), the About box must show
# its text and the busy cursor its still picture at both scales, and commands,
# errors and the progress window must work through the Wayland plugin. Left out:
# window placement (a Wayland compositor places windows itself), and what needs a
# seat's keyboard focus or clipboard (the fields' typing and pasting, the model
# test's runs).
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/xwindow.bash"
need_tools wayland_test weston

runtime=$(mktemp -d /tmp/zerkol-wayland.XXXXXX)
chmod 700 "$runtime"
weston_pid=
cleanup() {
  # Each helper is ended whatever became of the others: one already gone must
  # not stop the rest (nor leave them holding the test's output open).
  set +e
  [[ -n $weston_pid ]] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT
printf '[core]\nidle-time=0\n[shell]\npanel-position=none\n' >"$runtime/weston.ini"

# Starts weston at scale $1 on the socket "wayland-<scale>".
start_weston() {
  [[ -n $weston_pid ]] && { kill "$weston_pid"; wait "$weston_pid" 2>/dev/null || true; }
  socket=wayland-$1
  XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --width=1280 --height=1024 \
    --scale="$1" --socket="$socket" -c "$runtime/weston.ini" >"$runtime/weston-$1.log" 2>&1 &
  weston_pid=$!
  for _ in $(seq 1 100); do
    [[ -S $runtime/$socket ]] && return 0
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "wayland_test: weston did not start:" >&2
  cat "$runtime/weston-$1.log" >&2
  exit 1
}

# Runs the test program $1 (with a gtest filter $2) on the compositor. The
# headless compositor has no seat: the tests make their windows active through the
# toolkit (guitest::activate), and Qt's Wayland text input, which asks the seat,
# is left out (QT_IM_MODULE=none) or it crashes on a window's hiding.
# Under the sanitizers, the Wayland client library and Qt's plugins for it leave
# allocations behind at exit (some in plugins already unloaded, so no suppression
# can name them); the program's own leaks are checked by the other runs.
on_wayland() {
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland QT_IM_MODULE=none \
    timeout 300 "$build/tests/$1" --gtest_filter="$2" --gtest_brief=1
}

start_weston 1
on_wayland FormsTest '*'
on_wayland AboutBoxTest '*'
on_wayland MainWindowTest 'MainWindow.Fill*:MainWindow.Swap*:MainWindow.Negative*:MainWindow.ACancelled*:*MainWindowFieldText*'

# The About box names the main window as its parent, in the protocol itself.
log=$runtime/protocol.log
WAYLAND_DEBUG=client on_wayland AboutBoxTest '*IsTiedToTheMainWindow*' 2>"$log" >/dev/null
if ! grep -Eq 'xdg_toplevel@[0-9]+\.set_parent\(xdg_toplevel@[0-9]+\)' "$log"; then
  echo "wayland_test: the About box was shown without naming its parent window" >&2
  grep -E 'set_parent|set_title' "$log" >&2 || true
  exit 1
fi

start_weston 2
on_wayland AboutBoxTest '*'
on_wayland FormsTest '*BusyCursor*'
echo "wayland_test: the window tests pass under weston at scales 1 and 2"
