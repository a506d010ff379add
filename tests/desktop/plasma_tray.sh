#!/usr/bin/env bash
# Checks the tray item in KDE Plasma's system tray (plasmashell's bottom
# panel on X11): the item must appear; signed in, the running time must be
# drawn into its picture (the picture the host read is the renderer's, and
# the panel's pixels at the item change with the time and on a break); a
# left click must show the panel window.
# Screenshots go to OUT_DIR. SCALE 2: Qt draws the desktop at twice the size.
#   tests/support/with_session.sh tests/desktop/plasma_tray.sh build/test/vantro \
#     build/test/tests/desktop/tray_picture_probe OUT_DIR [SCALE]
set -euo pipefail
check_name=plasma_tray_check
# shellcheck source=x11_tray_steps.sh
source "$(dirname "$0")/x11_tray_steps.sh"

PLASMA_SCALE=$scale start_plasma_desktop "$work" || fail "Plasma's panel did not come up"
start_signed_in_app
# In the panel's rows along the bottom.
item_seen() { tray_item_position "$work" $((800 - 44 * scale)) $((44 * scale)) >"$work/item_at"; }
wait_until 40 item_seen || fail "the item did not appear in Plasma's panel"
read -r item_x item_y <"$work/item_at"
echo "item drawn in the panel around ($item_x, $item_y)"

half=$((24 * scale))
grab_item() { import -window root -crop "$((2 * half))x$((2 * half))+$((item_x - half))+$((item_y - half))" "$1"; }
check_time_in_bar grab_item "tray-plasma$suffix"
# The panel's right end, for the pictures in the docs.
import -window root -crop "$((320 * scale))x$((800 - item_y + half))+$((1280 - 320 * scale))+$((item_y - half))" \
  "$out/tray-plasma$suffix-bar.png"

if ((scale == 1)); then
  panel_window() { xdotool search --onlyvisible --name '^Vantro$' 2>/dev/null | head -1; }
  [[ -z "$(panel_window)" ]] || fail "the panel is visible before any click"
  xdotool mousemove "$item_x" "$item_y" click 1
  shown() { [[ -n "$(panel_window)" ]]; }
  wait_until 10 shown || fail "a left click did not show the panel"
fi

kill -0 "$app" 2>/dev/null || fail "vantro exited: $(cat "$work/vantro.log")"
echo "plasma_tray_check: PASS (screenshots in $out)"
