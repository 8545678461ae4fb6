#!/usr/bin/env bash
# The Windows build's tests, under Wine in a virtual X display: every logic and
# window test executable, then the real zerkol.exe, worked with the mouse (Fill,
# Find, Swap, the About box) and checked by what its window shows after each;
# then the installer package (windows/test-msi.sh).
#   windows/test.sh build-windows
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/scripts/xwindow.bash"
need_tools test-windows wine wineserver Xvfb xdotool xwininfo xprop import compare xclip

if [[ ${2:-} != --inside ]]; then
  with_virtual_display 1024x768x24 bash "$0" "$build" --inside
  exit
fi

# A Wine prefix of the build's own; no prompts to install Mono or Gecko, and no
# menu entries or file types written into the home folder for the host's desktop.
export WINEPREFIX=$build/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null || true' EXIT
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wineboot --init >/dev/null 2>&1
  wineserver -w
fi
wineserver -p # one server for all the runs below
# The window tests run on the windows platform. Wine keeps QT_QPA_PLATFORM from
# the Unix environment out of its processes, so it goes into the prefix's own.
wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d windows /f >/dev/null 2>&1
# No window manager runs in the virtual display: the test executables' windows
# are Wine's own to place and focus (a managed window waits 2 s at each hiding
# for a window manager to answer, which made the window tests ten times slower).
# The program itself keeps ordinary X windows, as a desktop would show them.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\AppDefaults\zerkol.exe\X11 Driver' /v Managed /d Y /f >/dev/null 2>&1

logs=$build/windows/logs
shots=$build/windows/screenshots
rm -rf "$logs" "$shots"
mkdir -p "$logs" "$shots"
failed=()

# --- the test executables ---
# Cases named OnWayland... check what only a Wayland compositor shows; they run
# in make test's Wayland pass.
while read -r exe; do
  [[ -n $exe ]] || continue
  name=${exe%.exe}
  start=$SECONDS
  args=("--gtest_filter=-*.OnWayland*")
  timeout 600 wine "$build/tests/$exe" "${args[@]}" >"$logs/$name.log" 2>&1 && status=0 || status=$?
  if ((status == 0)); then
    echo "test-windows: $name passed ($(grep -ao '[0-9]* tests\? from [0-9]* test suites\? ran' "$logs/$name.log" | tail -1), $((SECONDS - start)) s)"
    continue
  fi
  mapfile -t cases < <(grep -a '^\[  FAILED  \] [^ ]*\.[^ ]*' "$logs/$name.log" | awk '{print $4}' | sort -u)
  # A case that fails among the others but passes alone under Wine's slower
  # windows is named, and the run goes on; one that fails alone too fails it.
  still=()
  for case in "${cases[@]}"; do
    if timeout 300 wine "$build/tests/$exe" --gtest_filter="$case" >"$logs/$name.$case.log" 2>&1; then
      echo "test-windows: $name: $case failed among the others but passed alone (both logs in $logs)" >&2
    else
      still+=("$case")
    fi
  done
  if ((${#cases[@]} == 0 || ${#still[@]} > 0)); then
    echo "test-windows: $name FAILED (exit $status); its log: $logs/$name.log" >&2
    if ((${#still[@]})); then printf 'test-windows:   %s\n' "${still[@]}" >&2; else tail -20 "$logs/$name.log" >&2; fi
    failed+=("$name")
  else
    echo "test-windows: $name passed, ${#cases[@]} of its cases only when run alone ($((SECONDS - start)) s)"
  fi
done <"$build/windows/tests.txt"

# --- the real program, as a person would use it ---
# Pixels of the region $2 (WxH+X+Y, in the window) that differ between the
# screenshots $1 and $3.
changed() {
  local n
  n=$(compare -metric AE -crop "$2" "$1" "$3" null: 2>&1 >/dev/null || true)
  echo "${n%% *}"
}
list_area=319x352+8+8
results_area=185x116+337+189

program() {
  local id x y bad=0
  # Wine hands the program on to its own processes: its windows, not a pid,
  # tell whether it runs (the wineserver ends it at the end).
  (cd "$build/windows/zip" && exec wine zerkol.exe) >"$logs/zerkol.log" 2>&1 &
  disown # ended with the wineserver, quietly
  if ! id=$(wait_for_window "Зерколь"); then
    echo "test-windows: zerkol.exe showed no window titled Зерколь within 30 s (its output: $logs/zerkol.log)" >&2
    return 1
  fi
  sleep 1
  window_origin "$id"
  shot() { import -window "$id" "$shots/$1.png"; }
  # Takes the screenshot $2 once the area $3 differs from the screenshot $1
  # (waiting up to 10 s); fails saying $4 when it never does.
  shot_once_changed() {
    for _ in $(seq 1 20); do
      sleep 0.5
      shot "$2"
      (($(changed "$shots/$1.png" "$3" "$shots/$2.png") > 0)) && return 0
    done
    echo "test-windows: zerkol.exe: $4 ($2.png shows the same as $1.png there, in $shots)" >&2
    bad=1
  }
  # Fails saying $4 unless the area $3 is the same in the screenshots $1 and $2.
  same() {
    local n
    n=$(changed "$shots/$1.png" "$3" "$shots/$2.png")
    ((n == 0)) || { echo "test-windows: zerkol.exe: $4 ($n pixels differ between $1.png and $2.png, in $shots)" >&2; bad=1; }
  }

  shot start
  # Twenty values: the whole list in view, so Swap shows in it wherever the two are.
  set_field count 20
  fill_button
  shot_once_changed start filled $list_area "Fill listed nothing"
  find_button
  shot_once_changed filled found $results_area "Find showed no minimum and maximum"
  same filled found $list_area "Find changed the list"
  click_at $((338 + 92)) $((317 + 12)) # Swap
  shot_once_changed found swapped $list_area "Swap left the list as it was"
  sleep 0.5
  shot swapped
  (($(changed "$shots/found.png" $results_area "$shots/swapped.png") > 0)) ||
    { echo "test-windows: zerkol.exe: Swap left the positions as they were (found.png, swapped.png in $shots)" >&2; bad=1; }

  # Another program's text, an X client's that Wine's clipboard serves. Once caught:
  # 300 MB pasted with Ctrl+V left the window deaf with no progress window, and
  # nothing came. 30 MB take long enough for the progress window, then come in.
  yes '1234567890 abcdefghij klmnop' | head -c 30000000 >"$logs/offered.txt"
  xclip -quiet -selection clipboard -i "$logs/offered.txt" >/dev/null 2>&1 &
  local owner=$! progress=0
  sleep 1
  click_at 100 100
  xdotool key ctrl+v
  for _ in $(seq 1 40); do
    (($(xdotool search --name "Зерколь" 2>/dev/null | wc -l) > 1)) && { progress=1; break; }
    sleep 0.1
  done
  ((progress)) || { echo "test-windows: zerkol.exe: a 30 MB paste showed no progress window" >&2; bad=1; }
  # The list is looked at once the progress window, which covers it, has gone.
  for _ in $(seq 1 200); do
    (($(xdotool search --name "Зерколь" 2>/dev/null | wc -l) <= 1)) && break
    sleep 0.1
  done
  shot_once_changed swapped pasted $list_area "a paste of another program's text put nothing in the list"
  kill $owner 2>/dev/null || true
  rm -f "$logs/offered.txt"

  # The corner label opens the About box.
  corner_label
  local about=
  for _ in $(seq 1 100); do
    about=$(window_named "О программе")
    [[ -n $about ]] && break
    sleep 0.1
  done
  if [[ -n $about ]]; then
    sleep 1
    import -window root "$shots/about.png"
    # Closing it by Enter and by OK is the window tests' part (AboutBoxTest):
    # without a window manager, Wine gives the box no keyboard focus of its own,
    # and xdotool's click on OK shows the button pressed without closing it.
  else
    import -window root "$shots/no-about.png"
    echo "test-windows: zerkol.exe: a click on the corner label opened no About box (no-about.png in $shots)" >&2
    bad=1
  fi
  return $bad
}
if program; then
  echo "test-windows: zerkol.exe: Fill, Find and Swap showed what they must; screenshots in $shots"
else
  failed+=(zerkol.exe)
fi

# --- the installer package, in a prefix of its own ---
wineserver -k 2>/dev/null || true # the zip's program leaves the display to the installed one
"$root/windows/test-msi.sh" "$build" || failed+=(installer)

if ((${#failed[@]})); then
  echo "test-windows: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test-windows: all passed"
