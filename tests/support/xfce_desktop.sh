# Sourced: starts a small Xfce desktop in the current session — xfwm4 with
# compositing and Xfce's panel as a 28-pixel bar along the top with only the
# tray (StatusNotifierItem host) — and waits for the tray's watcher.
# XFCE_SCALE=2 has the panel drawn at twice the size (GDK_SCALE).
# Appends the started processes to the caller's `pids` array; logs go to $1.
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
  sleep 1
  GDK_SCALE=${XFCE_SCALE:-1} xfce4-panel >"$logs/panel.log" 2>&1 & pids+=($!)
  local deadline=$((SECONDS + 15))
  until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# Prints "X Y", the centre of the teal pixels (the item's clocked-out image)
# in the bar; fails while there are none. $1: a scratch folder.
tray_item_position() {
  local scratch=${1:?scratch folder}
  import -window root -crop "1280x$((${XFCE_BAR_HEIGHT:-28} * ${XFCE_SCALE:-1}))+0+0" "$scratch/bar.png" 2>/dev/null ||
    return 1
  convert "$scratch/bar.png" txt:- 2>/dev/null | /usr/bin/python3 -c '
import re, sys
points = []
for line in sys.stdin:
    m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
    if m:
        x, y, r, g, b = map(int, m.groups())
        if r < 140 and g > 160 and b > 140 and g - r > 60:
            points.append((x, y))
if len(points) < 8:
    sys.exit(1)
print(sum(p[0] for p in points) // len(points), sum(p[1] for p in points) // len(points))
'
}
