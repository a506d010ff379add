#!/usr/bin/env bash
# Checks the tray item in a real tray host: Xfce's panel (a bar along the top
# of the screen) under xfwm4 with compositing, on a private display and bus.
# The item must appear in the bar; a left click on it must open the panel
# window under the bar, inside the screen, with the focus; activating another
# window must hide it again; a right click must open the item's menu; a
# second launch must exit 0 and show the first one's panel, with still one
# item in the tray. Signed in, the running time must be drawn into the item's
# picture: the picture the panel read is the renderer's, and the bar's pixels
# at the item change with the time and on a break.
# Screenshots go to OUT_DIR. SCALE 2: the panel drawn at twice the size
# (GDK_SCALE), where only the time in the bar is checked.
#   tests/support/with_session.sh tests/desktop/xfce_tray.sh build/test/vantro \
#     build/test/tests/desktop/tray_picture_probe OUT_DIR [SCALE]
set -euo pipefail
bar_height=28
check_name=xfce_tray_check
# shellcheck source=x11_tray_steps.sh
source "$(dirname "$0")/x11_tray_steps.sh"

XFCE_SCALE=$scale XFCE_BAR_HEIGHT=$bar_height start_xfce_desktop "$work" || fail "the Xfce panel did not start its tray"
start_signed_in_app
teal_in_bar() { XFCE_SCALE=$scale XFCE_BAR_HEIGHT=$bar_height tray_item_position "$work" >"$work/item_at"; }
wait_until 30 teal_in_bar || fail "the item did not appear in the bar"
read -r item_x item_y <"$work/item_at"
echo "item drawn in the bar around ($item_x, $item_y)"
import -window root "$out/tray-xfce$suffix-bar.png"

bar=$((bar_height * scale))
grab_x=$((item_x > 2 * bar ? item_x - 2 * bar : 0))
grab_item() { import -window root -crop "$((4 * bar))x$bar+$grab_x+0" "$1"; }
check_time_in_bar grab_item "tray-xfce$suffix"
if ((scale != 1)); then
  kill -0 "$app" 2>/dev/null || fail "vantro exited: $(cat "$work/vantro.log")"
  echo "xfce_tray_check: PASS at scale $scale (screenshots in $out)"
  exit 0
fi

panel_window() { xdotool search --onlyvisible --name '^Vantro$' 2>/dev/null | head -1; }
panel_shown() { [[ -n "$(panel_window)" ]]; }
panel_hidden() { [[ -z "$(panel_window)" ]]; }
[[ -z "$(panel_window)" ]] || fail "the panel is visible before any click"

xdotool mousemove "$item_x" "$item_y" click 1
wait_until 10 panel_shown || fail "a left click did not show the panel"
panel=$(panel_window)
# The window manager places and focuses the window on its own time; on a busy
# machine that can lag behind the map by a few seconds.
geometry() { xdotool getwindowgeometry --shell "$panel" 2>/dev/null; }
settled() {
  local before; before=$(geometry)
  sleep 0.5
  [[ -n $before && "$before" == "$(geometry)" ]]
}
focused() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$panel" ]]; }
wait_until 10 settled || fail "the panel kept moving"
wait_until 10 focused || fail "the panel does not have the focus"
sleep 1  # let the page paint
eval "$(geometry)"
echo "panel at ($X, $Y), $WIDTH x $HEIGHT"
((Y >= bar_height)) || fail "the panel overlaps the bar (top $Y)"
((X >= 0 && X + WIDTH <= 1280 && Y + HEIGHT <= 800)) || fail "the panel is outside the screen"
centre=$((X + WIDTH / 2))
if ((item_x - 160 >= 0 && item_x + 160 <= 1280)); then
  ((centre - item_x <= 2 && item_x - centre <= 2)) || fail "the panel is not centred on the item ($centre vs $item_x)"
fi
import -window root "$out/tray-xfce-panel.png"

# Another window takes the focus: the panel hides.
xmessage -geometry +60+600 "another application" & pids+=($!)
other=$!
other_window() { xdotool search --onlyvisible --class Xmessage 2>/dev/null | head -1; }
other_shown() { [[ -n "$(other_window)" ]]; }
wait_until 10 other_shown || fail "no other window"
# Asks again on every try: a window manager may drop a request that comes
# while it is still mapping the new window.
activate_other() {
  xdotool windowactivate "$(other_window)" 2>/dev/null || true
  sleep 0.3
  panel_hidden
}
wait_until 10 activate_other || fail "the panel stayed visible after losing the focus"
kill "$other" 2>/dev/null || true

# A right click opens the item's menu (a popup window of the panel), and
# only that one: the panel draws the exported menu, so the app must not pop
# up its own beside it.
menus_shown() {
  local window count=0
  for window in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    xwininfo -id "$window" | grep -q "Map State: IsViewable" &&
      xprop -id "$window" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && ((count += 1))
  done
  echo "$count"
}
xdotool mousemove "$item_x" "$item_y" click 3
sleep 1.5
[[ -z "$(panel_window)" ]] || fail "a right click showed the panel"
[[ $(menus_shown) == 1 ]] || fail "a right click showed $(menus_shown) menus, not one"
import -window root "$out/tray-xfce-menu.png"
xdotool key Escape

# A second launch hands over to the running instance.
launch_again "$binary" 10 panel_shown
panel=$(panel_window)
wait_until 10 settled || fail "the panel kept moving"
first_x=$X first_y=$Y
eval "$(geometry)"
((X == first_x && Y == first_y)) || fail "the second launch showed the panel elsewhere ($X, $Y)"
items=$(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems)
[[ $(grep -o "'[^']*'" <<<"$items" | wc -l) == 1 ]] || fail "not one item in the tray: $items"

kill -0 "$app" 2>/dev/null || fail "vantro exited: $(cat "$work/vantro.log")"
echo "xfce_tray_check: PASS (screenshots in $out)"
