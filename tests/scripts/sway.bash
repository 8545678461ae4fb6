# Sway on its headless backend, for the tests that need a Wayland compositor with
# a seat and a clipboard: sourced, then `start_sway WIDTH HEIGHT FOLDER` starts it
# with its runtime in FOLDER and exports WAYLAND_DISPLAY, XDG_RUNTIME_DIR (FOLDER/
# client) and SWAYSOCK for its clients; sway_pid is its process. Without systemd,
# a login session or user namespaces: a chroot or a container has none of them.

start_sway() {
  local width=$1 height=$2 folder=$3 compositor=$3/sway
  mkdir -p "$compositor" "$folder/client"
  chmod 711 "$folder" # nobody (below) reaches its own folder through it
  chmod 700 "$compositor" "$folder/client"
  cat >"$compositor/config" <<CONFIG
xwayland disable
swaybg_command -
output HEADLESS-1 resolution ${width}x$height position 0 0
focus_follows_mouse no
focus_on_window_activation focus
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
CONFIG
  # sway refuses to run as root (it could not give root up again). Root starts it
  # as nobody; root's own clients still reach nobody's sockets.
  local as_user=()
  if [[ $(id -u) -eq 0 ]]; then
    local nobody nogroup
    nobody=$(id -u nobody 2>/dev/null || echo 65534)
    nogroup=$(id -g nobody 2>/dev/null || echo 65534)
    chown -R "$nobody:$nogroup" "$compositor"
    as_user=(setpriv --reuid="$nobody" --regid="$nogroup" --clear-groups --reset-env)
    # sway shares its buffers through /dev/shm, which in a bare chroot only root
    # may write: then it gets one of its own, in a mount namespace of its own.
    if ! "${as_user[@]}" test -w /dev/shm; then
      as_user=(unshare --mount --propagation unchanged sh -c \
        'mount --make-rprivate /dev && mount -t tmpfs -o mode=1777,size=256m zerkol-shm /dev/shm && exec "$@"' \
        sh "${as_user[@]}")
    fi
  elif [[ ! -w /dev/shm ]]; then
    echo "sway: it shares its buffers through /dev/shm, which $(id -un) may not write" >&2
    return 1
  fi
  "${as_user[@]}" env XDG_RUNTIME_DIR="$compositor" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman sway -c "$compositor/config" >"$folder/sway.log" 2>&1 &
  sway_pid=$!
  export XDG_RUNTIME_DIR=$folder/client WAYLAND_DISPLAY=$compositor/wayland-1
  for _ in $(seq 1 100); do
    export SWAYSOCK=$(compgen -G "$compositor/sway-ipc.*.sock" || true)
    [[ -S $WAYLAND_DISPLAY && -n $SWAYSOCK ]] && swaymsg -t get_version >/dev/null 2>&1 && return 0
    kill -0 "$sway_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "sway did not start:" >&2
  cat "$folder/sway.log" >&2
  return 1
}
