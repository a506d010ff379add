# Sourced: runs a headless sway session for the desktop checks. sway refuses
# to run as root, so a root caller re-runs its script as `nobody` in a fresh
# session folder (with its own XDG folders and runtime directory) on a
# private session bus that sway, swaybar (the tray host) and the app share.
#   sway_check NAME SHOT_DIR "$@"  # at the top of the script; returns in the
#                                  # session, set up for the check
#   start_sway top|bottom LOGS     # sway with a 28-pixel bar and its tray
#                                  # (SWAY_BAR_STATUS: the bar's status_command;
#                                  # SWAY_NO_BAR=1: no bar, another one comes)
# Screenshots written to $VANTRO_SWAY_SHOTS are copied to $VANTRO_SWAY_OUT.

# sway_check NAME SHOT_DIR ARGS...: with the script's own arguments as ARGS,
# runs the script again inside a sway session and returns there, with
# check_steps.sh sourced for the check NAME, `work` a scratch folder whose
# screenshots a failure keeps, and `shots` the folder copied to SHOT_DIR (if
# given) at the end.
sway_check() {
  local name=$1 out=$2
  shift 2
  if [[ -n $out && -z "${VANTRO_SWAY_SESSION:-}" ]]; then
    mkdir -p "$out"
    VANTRO_SWAY_OUT=$(realpath "$out")
    export VANTRO_SWAY_OUT
  fi
  enter_sway_session "$@"
  check_name=$name
  work="$VANTRO_SWAY_SESSION/work"
  shots=$VANTRO_SWAY_SHOTS
  mkdir -p "$work"
  # shellcheck source=check_steps.sh
  source "$(dirname "${BASH_SOURCE[0]}")/check_steps.sh"
  before_failing() {
    local shot tag=${check_name//[^a-z0-9]/-}
    for shot in "$work"/*.png; do [[ -e $shot ]] && cp "$shot" "$shots/failed-$tag-$(basename "$shot")"; done
  }
}

# A Secret Service for the session: the keyring daemon, unlocked.
unlock_keyring() {
  eval "$(printf 'vantro-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
}

enter_sway_session() {
  [[ -n "${VANTRO_SWAY_SESSION:-}" ]] && return 0
  local root status=0
  root=$(mktemp -d /tmp/vantro-sway.XXXXXX)
  mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime" "$root/shots"
  chmod 755 "$root"
  chmod 700 "$root/runtime"
  local run=() script=$0 args=("$@") arg
  if [[ $(id -u) == 0 ]]; then
    # `nobody` may not reach the caller's tree (a clone under a private
    # folder), so the session runs copies: the script's folder and each file
    # its arguments name.
    mkdir -p "$root/in"
    cp -r "$(dirname "$(realpath "$0")")" "$root/in/desktop"
    script="$root/in/desktop/$(basename "$0")"
    args=()
    for arg in "$@"; do
      if [[ -f $arg ]]; then
        cp "$arg" "$root/in/"
        args+=("$root/in/$(basename "$arg")")
      else
        args+=("$arg")
      fi
    done
    # The substitute service's CA, key included, for a service the session starts.
    if [[ -d ${VANTRO_BUILD_DIR:-}/dev-ca ]]; then
      cp -r "$VANTRO_BUILD_DIR/dev-ca" "$root/in/dev-ca"
      export VANTRO_DEV_CA_DIR="$root/in/dev-ca"
    fi
    chown -R nobody:nogroup "$root"
    # Reading the caller's tree is still needed (the test harness and the
    # substitute service a signed-in check starts, the development CA the
    # app was built to trust): `nobody` keeps the right to read any file.
    run=(setpriv --reuid=nobody --regid=nogroup --clear-groups
         --inh-caps=+dac_read_search --ambient-caps=+dac_read_search)
  fi
  "${run[@]}" env -i PATH="$PATH" LANG=C.UTF-8 HOME="$root/home" XDG_CONFIG_HOME="$root/config" \
    XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" \
    NO_AT_BRIDGE=1 VANTRO_SWAY_SESSION="$root" VANTRO_SWAY_SHOTS="$root/shots" \
    VANTRO_BUILD_DIR="${VANTRO_BUILD_DIR:-}" VANTRO_SOURCE_DIR="${VANTRO_SOURCE_DIR:-}" \
    VANTRO_SERVICE_PORT="${VANTRO_SERVICE_PORT:-}" VANTRO_DEV_CA_DIR="${VANTRO_DEV_CA_DIR:-}" \
    dbus-run-session -- "$script" "${args[@]}" || status=$?
  if [[ -n "${VANTRO_SWAY_OUT:-}" ]]; then
    mkdir -p "$VANTRO_SWAY_OUT"
    cp "$root"/shots/*.png "$VANTRO_SWAY_OUT"/ 2>/dev/null || true
  fi
  rm -rf "$root"
  exit $status
}

bus_name_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

# Starts sway on a 1280x800 headless output with a bar at $1 ("top" or
# "bottom") whose tray hosts StatusNotifierItems; waits for its IPC socket,
# its Wayland socket and the tray's watcher. Exports WAYLAND_DISPLAY and
# SWAYSOCK, appends the started process to the caller's `pids` array.
# SWAY_SCALE=2 has the output drawn at twice the size; SWAY_BINDINGS adds
# lines (key bindings) to the configuration.
start_sway() {
  local position=${1:?top or bottom} logs=${2:?folder for the logs}
  mkdir -p "$logs" "$XDG_CONFIG_HOME/gtk-3.0"
  # A steady text caret: screenshots change only when something happens.
  printf '[Settings]\ngtk-cursor-blink=false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  cat >"$logs/sway.config" <<CONFIG
output HEADLESS-1 resolution 1280x800 position 0 0 scale ${SWAY_SCALE:-1} bg #20303c solid_color
xwayland disable
focus_follows_mouse no
for_window [title="another application"] floating enable, resize set 200 100, move position 20 300
${SWAY_BINDINGS:-}
CONFIG
  if [[ -z ${SWAY_NO_BAR:-} ]]; then
    cat >>"$logs/sway.config" <<CONFIG
bar {
  position $position
  height 28
  workspace_buttons no
  tray_output *
  tray_padding 2
  ${SWAY_BAR_STATUS:+status_command $SWAY_BAR_STATUS}
}
CONFIG
  fi
  unset WAYLAND_DISPLAY DISPLAY SWAYSOCK
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$logs/sway.config" >"$logs/sway.log" 2>&1 &
  pids+=($!)
  local deadline=$((SECONDS + 30)) socket
  until socket=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -1) && [[ -n $socket ]] &&
        [[ -n $(compgen -G "$XDG_RUNTIME_DIR/wayland-*[0-9]") ]] &&
        { [[ -n ${SWAY_NO_BAR:-} ]] || bus_name_owned org.kde.StatusNotifierWatcher; }; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
  export SWAYSOCK=$socket
  WAYLAND_DISPLAY=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-*[0-9]" | head -1)")
  export WAYLAND_DISPLAY
}

# The items the tray's watcher holds, one a line.
registered_items() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems \
    2>/dev/null | grep -o "'[^']*'" | tr -d "'"
}
