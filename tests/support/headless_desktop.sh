#!/usr/bin/env bash
# Inside a private session (with_session.sh): a window manager, Xfce's panel
# with its tray, then the app; saves a screenshot of the desktop.
set -euo pipefail
build=${VANTRO_BUILD:?}
out=${VANTRO_OUT:?}
channel="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
mkdir -p "$channel"
cat >"$channel/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
xfwm4 --compositor=on >/dev/null 2>&1 & pids+=($!)
sleep 1
xfce4-panel >/dev/null 2>&1 & pids+=($!)
sleep 2
"$build/vantro" & app=$!
pids+=($app)
sleep 4
# Open the panel by clicking the tray item, when the host shows one.
if item=$(xdotool search --class "xfce4-panel" 2>/dev/null | head -1) && [[ -n "$item" ]]; then
  eval "$(xdotool getwindowgeometry --shell "$item")"
  xdotool mousemove $((X + WIDTH - 14)) $((Y + 14)) click 1 >/dev/null 2>&1 || true
  sleep 2
fi
import -window root "$out/run-screenshot.png"
echo "Screenshot of the desktop: $out/run-screenshot.png"
if [[ "${VANTRO_RUN_SECONDS:-0}" != 0 ]]; then
  sleep "$VANTRO_RUN_SECONDS"
else
  echo "Vantro is running on a private display (Ctrl-C to stop)."
  wait $app
fi
