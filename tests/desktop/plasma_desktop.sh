# Sourced: starts KDE Plasma on the current X display and session bus — kwin,
# kded5 (which owns the tray's watcher) and plasmashell with its default
# bottom panel (the system tray at its right, before the clock) — and waits
# for the panel to draw. Appends the started processes to the caller's `pids`
# array; logs go to $1. PLASMA_SCALE=2 makes Qt draw everything twice as big.
start_plasma_desktop() {
  local logs=${1:?folder for the logs}
  mkdir -p "$logs"
  # Services started by D-Bus activation (kglobalaccel, kactivitymanagerd)
  # need the display, or they abort and plasmashell does not load.
  dbus-update-activation-environment --all >/dev/null 2>&1 || true
  export QT_QPA_PLATFORM=xcb XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
  if [[ ${PLASMA_SCALE:-1} != 1 ]]; then
    export QT_SCALE_FACTOR=$PLASMA_SCALE
  fi
  kwin_x11 >"$logs/kwin.log" 2>&1 & pids+=($!)
  kded5 >"$logs/kded5.log" 2>&1 & pids+=($!)
  local deadline=$((SECONDS + 30))
  until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
  plasmashell --no-respawn >"$logs/plasmashell.log" 2>&1 & pids+=($!)
  # The panel is up once the bottom rows hold more than one colour.
  deadline=$((SECONDS + 90))
  until [[ $(import -window root -crop 1280x40+0+760 png:- 2>/dev/null | convert - -format '%k' info: 2>/dev/null) -gt 20 ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 1
  done
}

# Prints "X Y", the centre of the item's teal pixels in the panel's rows (44
# times PLASMA_SCALE); fails while there are none. $1: a scratch folder.
plasma_item_position() {
  local scratch=${1:?scratch folder} rows=$((44 * ${PLASMA_SCALE:-1}))
  import -window root "$scratch/screen.png" 2>/dev/null &&
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/screen_image.py" teal "$scratch/screen.png" \
      0 $((800 - rows)) 1280 "$rows"
}
