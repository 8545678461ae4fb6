#!/usr/bin/env bash
# The real program under a Wayland compositor with a seat, worked with a pointer
# and a keyboard while its About box is open, as a clumsy user would: clicks on
# the main window, its list and its title bar, keys meant for the wrong window,
# F1 again, Esc, Enter, OK, the blocked window's close button. Each sequence runs
# in a fresh program with the protocol logged (WAYLAND_DEBUG=1). Fails if the
# program dies or does not end when its window is closed, if the keyboard stays
# on the blocked main window, or if the About box does not close when answered.
# The toolkit's Wayland client crashed in the box's modal loop while the busy
# cursor was animated over it; and it can hang for good in its teardown.
#
# The compositor is sway on its headless backend: unlike weston's, it has a seat,
# takes a pointer and a keyboard from a client (wayland_seat.py), and tells where
# each window is. Every window floats, as on a desktop, and draws its own title
# bar, as under weston and GNOME (wayland_csd_proxy.py hides sway's offer to
# draw it); like GNOME and KDE, sway lets the active program activate another of
# its windows. Saves build/screenshots/wayland-about.png.
# KEEP=1 keeps the logs (the folder is named on failure).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xwindow.bash"
need_tools wayland_input_test sway swaymsg grim python3

main_title="Зерколь"
about_title="О программе"
width=1280
height=1024

# The program's runtime folder (its logs, the proxy's socket), and sway's own.
runtime=$(mktemp -d /tmp/zerkol-wayland-input.XXXXXX)
compositor=$(mktemp -d /tmp/zerkol-wayland-sway.XXXXXX)
chmod 700 "$runtime" "$compositor"
sway_pid= seat_pid= proxy_pid= program=
cleanup() {
  # Each helper is ended whatever became of the others: one already gone must
  # not stop the rest (nor leave them holding the test's output open).
  set +e
  [[ -n $program ]] && kill "$program" 2>/dev/null
  [[ -n $seat_pid ]] && kill "$seat_pid" 2>/dev/null
  [[ -n $proxy_pid ]] && kill "$proxy_pid" 2>/dev/null
  [[ -n $sway_pid ]] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
  [[ -n ${KEEP:-} ]] || rm -rf "$runtime" "$compositor"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Sway as the suite starts it (sway.bash); the program keeps its own runtime
# folder, and reaches sway by its socket's full path.
source "$here/sway.bash"
start_sway "$width" "$height" "$compositor" || exit 1
export XDG_RUNTIME_DIR=$runtime

# The program connects through a socket that hides sway's offer to decorate
# windows, so the toolkit draws its own title bar from the first frame on.
python3 "$here/wayland_csd_proxy.py" "$runtime/wayland-csd" "$WAYLAND_DISPLAY" >"$runtime/proxy.log" 2>&1 &
proxy_pid=$!
for _ in $(seq 1 100); do
  [[ -S $runtime/wayland-csd ]] && break
  sleep 0.05
done

# The seat's pointer and keyboard: one client for the whole run, fed line by line.
coproc seat { exec python3 "$here/wayland_seat.py" "$width" "$height" 80 2>"$runtime/seat.log"; }
seat_pid=$seat_PID
exec {seat_in}>&"${seat[1]}" {seat_out}<&"${seat[0]}"
seat() {
  local answer
  echo "$*" >&"$seat_in"
  if ! read -r -t 10 answer <&"$seat_out" || [[ $answer != ok ]]; then
    echo "wayland_input_test: the seat did not take \"$*\":" >&2
    cat "$runtime/seat.log" >&2
    exit 1
  fi
}
if ! read -r -t 10 answer <&"$seat_out" || [[ $answer != ok ]]; then
  echo "wayland_input_test: no pointer and keyboard on the seat:" >&2
  cat "$runtime/seat.log" >&2
  exit 1
fi

fail() {
  KEEP=1
  echo "wayland_input_test: $sequence: $* (logs in $runtime)" >&2
  echo "  the protocol log's end:" >&2
  tail -n 15 "$log" | sed 's/^/    /' >&2
  exit 1
}

# Waits for the window titled $2 to be shown (or, with $1 "focused", to have the
# keyboard; with "gone", to be gone) and sets wx, wy, ww, wh to its frame.
wait_window() {
  local answer
  echo "wait $program $1 $2" >&"$seat_in"
  read -r -t 20 answer wx wy ww wh <&"$seat_out" || answer=
  case $answer in
  ok) return 0 ;;
  ended)
    local status=0
    wait "$program" || status=$?
    program=
    ((status <= 128)) || fail "the program crashed (signal $(kill -l $((status - 128)))) while the window $2 was to be $1"
    fail "the program ended (status $status) while the window $2 was to be $1"
    ;;
  *)
    case $1 in
    gone) fail "the window $2 did not close" ;;
    focused) fail "the window $2 did not get the keyboard back" ;;
    *) fail "the window $2 was not shown" ;;
    esac
    ;;
  esac
}

# The toolkit's own title bar: 30 pixels above the client area, 3 around it.
readonly frame_side=3 frame_top=30

# Points of the main window (mx, my: its frame's corner), clicked.
main_at() { seat click $((mx + frame_side + $1)) $((my + frame_top + $2)); }
# The list, near its bottom left corner: the About box, centred over the main
# window, covers the middle of it.
main_list() {
  local cx cy cw ch
  read -r cx cy cw ch < <(designed_rect Memo1)
  seat click $((mx + frame_side + cx + 20)) $((my + mh - frame_side - 40))
}
# The count field's up arrow: the box covers the rest of the field.
main_spin_arrow() {
  local cx cy cw ch
  read -r cx cy cw ch < <(designed_rect SpinEdit1)
  main_at $((cx + cw - 5)) $((cy + 5))
}
main_title_bar() { seat click $((mx + mw / 3)) $((my + frame_top / 2)); }
main_close_button() { seat click $((mx + mw - frame_side - 12)) $((my + frame_top / 2)); }
about_title_bar() { seat click $((ax + aw / 3)) $((ay + frame_top / 2)); }
# The toolkit's title bar draws minimise and maximise buttons on the fixed-size
# box too, left of its close button.
about_title_button() {
  local index=$1 # 1 maximise, 2 minimise
  seat click $((ax + aw - frame_side - 12 - index * 27)) $((ay + frame_top / 2))
}
about_ok() { seat click $((ax + frame_side + 135 + 37)) $((ay + frame_top + 226 + 12)); }

open_about() {
  seat key F1
  wait_window shown "$about_title"
  ax=$wx ay=$wy aw=$ww ah=$wh
}
about_closes() { wait_window gone "$about_title"; }

# After clicks on the blocked main window the program hands the keyboard back to
# the About box; once it has (or after 10 s), the key $1 must close the box.
answer_about() {
  local answer
  echo "wait $program focused $about_title" >&"$seat_in"
  read -r -t 20 answer _ <&"$seat_out" || answer=
  seat key "$1"
  [[ $answer == ok ]] || { sleep 0.5; about_gone || fail "the keyboard stayed on the main window, which the About box blocks: $1 was lost"; }
  about_closes
}
about_gone() {
  local answer
  echo "wait $program gone $about_title" >&"$seat_in"
  read -r -t 20 answer _ <&"$seat_out" && [[ $answer == ok ]]
}

# Runs the sequence $1 (a function) in a fresh program, then closes the program
# with its title bar's close button and checks it ended well.
run() {
  sequence=$1
  log=$runtime/$sequence.log
  QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-csd WAYLAND_DEBUG=1 \
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$build/zerkol" 2>"$log" >/dev/null &
  program=$!
  wait_window shown "$main_title"
  mx=$wx my=$wy mw=$ww mh=$wh
  "$sequence"
  main_close_button
  wait_window gone "$main_title"
  local status=0
  for _ in $(seq 1 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.05; done
  wait "$program" || status=$?
  program=
  ((status <= 128)) || fail "the program crashed (signal $(kill -l $((status - 128))))"
  ((status == 0)) || fail "the program ended with status $status"
  echo "wayland_input_test: $sequence: passed"
}

# F1, a click in the list, a click on the main window's title bar, Enter: the
# toolkit's Wayland client crashed here while the busy cursor was animated.
crash_recipe() {
  open_about
  mkdir -p "$build/screenshots"
  grim "$build/screenshots/wayland-about.png"
  main_list
  main_title_bar
  answer_about Return
}

# Clicks on the main window's controls and keys for them, all blocked; Esc
# (which the box leaves alone), Enter. Then the box opens again and its OK button
# closes it.
escape_after_clicks() {
  open_about
  main_spin_arrow
  main_list
  seat key 1 2 3 BackSpace
  seat key Escape
  answer_about Return
  open_about
  about_ok
  about_closes
}

# F1 again and again while the box is open, Enter; then F1, Esc, F1, Enter.
f1_again() {
  open_about
  seat key F1 F1 F1
  answer_about Return
  open_about
  seat key Escape F1
  answer_about Return
}

# The main window dragged by its title bar while the box is open, then clicked
# in its list; Enter.
drag_main() {
  open_about
  seat drag $((mx + mw / 3)) $((my + frame_top / 2)) $((mx + mw / 3 - 150)) $((my + frame_top / 2 - 100))
  wait_window shown "$main_title"
  mx=$wx my=$wy
  main_list
  answer_about Return
}

# The box's own title bar clicked and dragged, the main window's list clicked,
# then the box's OK button.
about_moved_then_ok() {
  open_about
  about_title_bar
  seat drag $((ax + aw / 3)) $((ay + frame_top / 2)) $((ax + aw / 3 + 120)) $((ay + frame_top / 2 + 150))
  wait_window focused "$about_title"
  ax=$wx ay=$wy
  main_list
  wait_window focused "$about_title"
  about_ok
  about_closes
}

# The main window's close button while the box is open: the blocked window stays,
# the box keeps the keyboard, and Enter closes it.
close_blocked_main() {
  open_about
  main_close_button
  answer_about Return
  wait_window shown "$main_title"
}

# The box's own maximise and minimise buttons: it stays usable, and Enter
# closes it.
about_title_buttons() {
  open_about
  about_title_button 1
  about_title_button 2
  main_list
  answer_about Return
}

for sequence in crash_recipe escape_after_clicks f1_again drag_main about_moved_then_ok close_blocked_main \
  about_title_buttons; do
  run "$sequence"
done
echo "wayland_input_test: every sequence passes under sway"
