#!/usr/bin/env bash
# Without a display the program says so in one line and exits non-zero, whether
# no display is set or the one that is set cannot be reached.
set -uo pipefail
exe=$1/zerkol
failures=0

check() {
  local what=$1
  shift
  local err rc
  err=$(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY "$@" "$exe" 2>&1 >/dev/null)
  rc=$?
  if [[ $rc -eq 0 ]]; then
    echo "nodisplay_test: $what: exited 0" >&2
    failures=$((failures + 1))
  fi
  if [[ $(printf '%s\n' "$err" | wc -l) -ne 1 || $err != *xvfb-run* ]]; then
    echo "nodisplay_test: $what: expected one line naming xvfb-run, got:" >&2
    printf '%s\n' "$err" >&2
    failures=$((failures + 1))
  fi
}

check "no DISPLAY" -u DISPLAY
check "unreachable DISPLAY" DISPLAY=:987
[[ $failures -eq 0 ]] && echo "nodisplay_test: one clear line, non-zero exit"
exit $((failures > 0))
