#!/usr/bin/env bash
# Runs a command inside a private desktop session: its own HOME and XDG
# folders, a private D-Bus session bus, an unlocked gnome-keyring (Secret
# Service) and an Xvfb display. Everything it starts ends with it.
#   with_session.sh [--no-keyring] [--no-display] COMMAND [ARGS...]
set -euo pipefail

keyring=1
display=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --no-keyring) keyring=0; shift ;;
    --no-display) display=0; shift ;;
    *) break ;;
  esac
done

if [[ -z "${VANTRO_IN_SESSION:-}" ]]; then
  root=$(mktemp -d /tmp/vantro-session.XXXXXX)
  # A daemon the bus started may still be writing its files as the session
  # ends (rm then meets a folder that is not empty): the removal is tried
  # again for a moment, and a folder left behind does not fail the command.
  trap 'for _ in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$root" 2>/dev/null && break; sleep 0.2; done; true' EXIT
  mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
  chmod 700 "$root/runtime"
  flags=()
  [[ $keyring == 0 ]] && flags+=(--no-keyring)
  [[ $display == 0 ]] && flags+=(--no-display)
  status=0
  HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
    XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" NO_AT_BRIDGE=1 \
    VANTRO_IN_SESSION=1 VANTRO_SESSION_ROOT="$root" \
    dbus-run-session -- "$0" "${flags[@]}" "$@" || status=$?
  exit $status
fi

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

if [[ $keyring == 1 ]]; then
  # Starts (and forks) the daemon with an unlocked "login" keyring.
  eval "$(printf 'vantro-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL
fi

if [[ $display == 1 ]]; then
  fifo=$(mktemp -u "$VANTRO_SESSION_ROOT/displayfd.XXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  pids+=($!)
  read -r -t 20 number <"$fifo" || { echo "with_session: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
fi

status=0
"$@" || status=$?
exit $status
