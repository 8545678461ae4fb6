#!/usr/bin/env bash
# Without a display the program says so in one line and exits non-zero, whether
# no display is set or the one that is set cannot be reached; on a Wayland desktop
# without the toolkit's Wayland plugin, that line names the package to install.
set -uo pipefail
exe=$1/zerkol
failures=0

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The Wayland client library wants a runtime folder before it says anything else.
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The program's copy in $scratch/nowayland/bin sees the toolkit's plugins as
# they are on a system without qt6-wayland: a qt.conf beside the executable
# points the toolkit at a plugin folder that has all the others.
system_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null ||
  echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
mkdir -p "$scratch/nowayland/bin" "$scratch/nowayland/plugins/platforms"
cp "$exe" "$scratch/nowayland/bin/"
for plugin in "$system_plugins"/platforms/*.so; do
  [[ $plugin == *wayland* ]] || ln -s "$plugin" "$scratch/nowayland/plugins/platforms/"
done
printf '[Paths]\nPlugins=%s\n' "$scratch/nowayland/plugins" >"$scratch/nowayland/bin/qt.conf"
nowayland=$scratch/nowayland/bin/zerkol

# check WHAT EXPECTED PROGRAM [env settings…]: one line on stderr holding EXPECTED.
check() {
  local what=$1 expected=$2 program=$3
  shift 3
  local err rc
  err=$(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY "$@" "$program" 2>&1 >/dev/null)
  rc=$?
  if [[ $rc -eq 0 ]]; then
    echo "nodisplay_test: $what: exited 0" >&2
    failures=$((failures + 1))
  fi
  if [[ $(printf '%s\n' "$err" | wc -l) -ne 1 || $err != *"$expected"* ]]; then
    echo "nodisplay_test: $what: expected one line naming $expected, got:" >&2
    printf '%s\n' "$err" >&2
    failures=$((failures + 1))
  fi
}

check "no DISPLAY" xvfb-run "$exe" -u DISPLAY
check "unreachable DISPLAY" xvfb-run "$exe" DISPLAY=:987
check "unreachable WAYLAND_DISPLAY" xvfb-run "$exe" -u DISPLAY WAYLAND_DISPLAY=wayland-987
check "Wayland session without the plugin" qt6-wayland "$nowayland" -u DISPLAY WAYLAND_DISPLAY=wayland-987
check "Wayland asked for without the plugin" qt6-wayland "$nowayland" DISPLAY=:987 \
  WAYLAND_DISPLAY=wayland-987 QT_QPA_PLATFORM=wayland
check "X11 asked for, no Wayland plugin" xvfb-run "$nowayland" DISPLAY=:987 QT_QPA_PLATFORM=xcb
[[ $failures -eq 0 ]] && echo "nodisplay_test: one clear line, non-zero exit"
exit $((failures > 0))
