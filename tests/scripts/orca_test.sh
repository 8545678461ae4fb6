#!/usr/bin/env bash
# A blind student's session with the real screen reader: the built program worked
# by keys alone under Orca, in a desktop session of the test's own (a virtual
# display, a session bus, the accessibility bus, a window manager, the speech
# server with its sound sent nowhere), and what Orca says checked at each step.
# Everything it needs comes from scripts/deps.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(dirname "$0")

for tool in Xvfb dbus-daemon gdbus openbox orca speech-dispatcher xdotool xprop /usr/bin/python3 \
  /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "orca_test: $tool is missing (scripts/deps installs it)" >&2; exit 1; }
done
# Whatever the caller's desktop is, the session is the test's own.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS QT_QPA_PLATFORM
exec /usr/bin/python3 "$here/orca_session.py" "$build/zerkol"
