# Sourced: starts a desktop with a tray host (StatusNotifierItem host) on the
# current X display and session bus, and finds the app's item on the screen.
# The started processes are appended to the caller's `pids` array; logs go
# to the folder given.
#   start_xfce_desktop LOGS    xfwm4 with compositing and Xfce's panel as a
#                              28-pixel bar along the top with only the tray
#                              (XFCE_SCALE=2: drawn at twice the size, GDK_SCALE;
#                              XFCE_BAR_HEIGHT: another bar height)
#   start_plasma_desktop LOGS  KDE Plasma: kwin, kded5 (the tray's watcher) and
#                              plasmashell with its default bottom panel, the
#                              system tray at its right before the clock
#                              (PLASMA_SCALE=2: Qt draws everything twice as big)
#   tray_item_position SCRATCH [Y ROWS]

# Waits up to SECONDS for the tray's watcher on the session bus.
tray_watcher_up() {  # tray_watcher_up SECONDS
  local deadline=$((SECONDS + $1))
  until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# Waits up to SECONDS for a window manager on the display (it names itself
# on the root window).
window_manager_up() {  # window_manager_up SECONDS
  local deadline=$((SECONDS + $1))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

start_xfce_desktop() {
  local logs=${1:?folder for the logs}
  local channel="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
  mkdir -p "$channel" "$logs"
  cat >"$channel/xfce4-panel.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="${XFCE_BAR_HEIGHT:-28}"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
  xfwm4 --compositor=on >"$logs/xfwm4.log" 2>&1 & pids+=($!)
  window_manager_up 15 || return 1
  GDK_SCALE=${XFCE_SCALE:-1} xfce4-panel >"$logs/panel.log" 2>&1 & pids+=($!)
  tray_watcher_up 15
}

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
  tray_watcher_up 30 || return 1
  plasmashell --no-respawn >"$logs/plasmashell.log" 2>&1 & pids+=($!)
  # The panel is up once the bottom rows hold more than one colour.
  local deadline=$((SECONDS + 90))
  until [[ $(import -window root -crop 1280x40+0+760 png:- 2>/dev/null | convert - -format '%k' info: 2>/dev/null) -gt 20 ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.5
  done
}

# Prints "X Y", the centre of the teal pixels (the item's image) in the
# screen's rows Y to Y + ROWS (by default Xfce's bar); fails while there are
# none. SCRATCH: a folder for the screenshot.
tray_item_position() {  # tray_item_position SCRATCH [Y ROWS]
  local scratch=${1:?scratch folder} y=${2:-0} rows=${3:-$((${XFCE_BAR_HEIGHT:-28} * ${XFCE_SCALE:-1}))}
  import -window root "$scratch/screen.png" 2>/dev/null &&
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../desktop/screen_image.py" teal "$scratch/screen.png" \
      0 "$y" 1280 "$rows"
}
