#!/usr/bin/env bash
# The real program on a Wayland compositor (weston's headless backend, its output
# at scale 2): the window's app id is the desktop entry's name, so a shell pairs
# the window with its menu entry and icon, and the window draws at the output's
# scale.
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
exe=$build/zerkol
id=org.example.Zerkol

for tool in weston timeout; do
  command -v "$tool" >/dev/null || { echo "appid_test: $tool is missing (scripts/deps installs it)" >&2; exit 1; }
done
[[ -f $source/data/$id.desktop ]] || { echo "appid_test: no desktop entry data/$id.desktop" >&2; exit 1; }

scratch=$(mktemp -d)
export XDG_RUNTIME_DIR=$scratch
chmod 700 "$scratch"
socket=zerkol-appid-$$
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --scale=2 --no-config \
  --log="$scratch/weston.log" &
weston=$!
trap 'kill $weston 2>/dev/null; wait $weston 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 1 100); do
  [[ -S $scratch/$socket ]] && break
  sleep 0.1
done
if [[ ! -S $scratch/$socket ]]; then
  echo "appid_test: weston did not start:" >&2
  cat "$scratch/weston.log" >&2
  exit 1
fi

# The protocol log shows what the window tells the compositor; three seconds
# are plenty for the window to be mapped.
env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$socket" WAYLAND_DEBUG=1 \
  timeout 3 "$exe" 2>"$scratch/protocol.log" >/dev/null
failures=0
app_id=$(grep -o 'xdg_toplevel@[0-9]*\.set_app_id("[^"]*")' "$scratch/protocol.log" | head -n1)
if [[ $app_id != *"set_app_id(\"$id\")" ]]; then
  echo "appid_test: the window's app id is not $id: ${app_id:-no set_app_id request}" >&2
  grep -v '^\[' "$scratch/protocol.log" | head -n 5 >&2
  failures=$((failures + 1))
fi
if ! grep -q 'wl_surface@[0-9]*\.set_buffer_scale(2)' "$scratch/protocol.log"; then
  echo "appid_test: the window does not draw at the output's scale 2" >&2
  failures=$((failures + 1))
fi
((failures == 0)) || exit 1
echo "appid_test: $app_id, drawn at scale 2"
