#!/usr/bin/env bash
# The main window's legacy X name (WM_NAME, what older tools and window managers
# read) says «Зерколь» whatever the user's locale: once, in the C locale, it held
# the title's UTF-8 taken for Latin-1.
set -euo pipefail
build=$(cd "$1" && pwd)
exe=$build/zerkol

source "$(dirname "$0")/xwindow.bash"
need_tools wm_name_test Xvfb xdotool xprop

run() {
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  local locale bad=0
  for locale in C POSIX C.UTF-8; do
    env -u LANG -u LANGUAGE LC_ALL=$locale "$exe" &
    pid=$!
    trap 'kill $pid 2>/dev/null || true' EXIT
    local id= name=
    for _ in $(seq 1 300); do
      id=$(xdotool search --onlyvisible --pid $pid 2>/dev/null | head -1) || true
      [[ -n $id ]] && break
      sleep 0.1
    done
    [[ -n $id ]] || { echo "wm_name_test: in the $locale locale no window appeared" >&2; return 1; }
    # Read in a UTF-8 locale, whatever the program ran in.
    name=$(LC_ALL=C.UTF-8 xprop -id "$id" -notype WM_NAME)
    if [[ $name != 'WM_NAME = "Зерколь"' ]]; then
      echo "wm_name_test: in the $locale locale the window's $name" >&2
      bad=1
    fi
    kill $pid
    wait $pid 2>/dev/null || true
  done
  trap - EXIT
  ((bad == 0)) && echo "wm_name_test: WM_NAME is Зерколь in the C, POSIX and C.UTF-8 locales"
}

in_virtual_display run "$build" "${2:-}"
