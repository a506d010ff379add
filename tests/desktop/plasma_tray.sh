#!/usr/bin/env bash
# Checks the tray item in KDE Plasma's system tray (plasmashell's bottom
# panel on X11): the item must appear; signed in, the running time must be
# drawn into its picture (the picture the host read is the renderer's, and
# the panel's pixels at the item change with the time and on a break); a
# left click must show the panel window. At scale 1, last: with Vantro
# pinned to Plasma's task manager, "Clock In" from its right-click menu (the
# desktop entry's action) clocks in again after a clock-out from another
# device.
# Screenshots go to OUT_DIR. SCALE 2: Qt draws the desktop at twice the size.
#   tests/support/with_session.sh tests/desktop/plasma_tray.sh build/test/vantro \
#     build/test/tests/desktop/tray_picture_probe OUT_DIR [SCALE]
set -euo pipefail
check_name=plasma_tray_check
before_failing() { [[ -f $work/launcher-menu.png ]] && cp "$work/launcher-menu.png" "$out/failed-plasma-launcher-menu.png"; true; }
# shellcheck source=x11_tray_steps.sh
source "$(dirname "$0")/x11_tray_steps.sh"

# Installed as a package puts it: the desktop entry where Plasma finds
# applications, the binary by the name its actions run.
app_id=com.vantro.desktop
mkdir -p "$work/bin" "$XDG_DATA_HOME/applications"
ln -s "$binary" "$work/bin/vantro"
cp "${VANTRO_BUILD_DIR:?}/packaging/$app_id.desktop" "$XDG_DATA_HOME/applications/"
export PATH="$work/bin:$PATH"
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

  # Pinned to the task manager (its only launcher, right of the pager).
  kbuildsycoca5 >/dev/null 2>&1 || true
  gdbus call --session --dest org.kde.plasmashell --object-path /PlasmaShell \
    --method org.kde.PlasmaShell.evaluateScript "
      const tasks = panels()[0].widgets('org.kde.plasma.icontasks')[0];
      tasks.currentConfigGroup = ['General'];
      tasks.writeConfig('launchers', ['applications:$app_id.desktop']);
      tasks.reloadConfig();" >/dev/null || fail "could not pin Vantro to the task manager"
  service clock-out
  clocked_out() { [[ $("$binary" --status 2>/dev/null) == "Clocked out" ]]; }
  wait_until 60 clocked_out || fail "the app did not hear of the clock-out: $("$binary" --status 2>&1)"
  # A right click on the launcher; the menu's first entry is the entry's first action.
  launcher_shown() {
    import -window root -crop 40x40+58+760 "$work/launcher.png" &&
      [[ $(convert "$work/launcher.png" -format '%k' info:) -gt 30 ]]
  }
  wait_until 20 launcher_shown || fail "no launcher in the task manager"
  xdotool mousemove 78 775 click 3
  menu_window() {
    xdotool search --onlyvisible --class plasmashell 2>/dev/null | while read -r w; do
      xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q POPUP_MENU && echo "$w"
    done | head -1
  }
  wait_until 10 eval '[[ -n $(menu_window) ]]' || fail "a right click on the launcher opened no menu"
  sleep 0.5  # drawn
  import -window root "$work/launcher-menu.png"
  menu_info=$(xwininfo -id "$(menu_window)")
  menu_x=$(grep 'Absolute upper-left X' <<<"$menu_info" | grep -o '[0-9-]*$')
  menu_y=$(grep 'Absolute upper-left Y' <<<"$menu_info" | grep -o '[0-9-]*$')
  xdotool mousemove $((menu_x + 60)) $((menu_y + 16)) sleep 0.3 click 1
  punched() { [[ $("$binary" --status 2>/dev/null) == "Working "* ]]; }
  wait_until 40 punched || fail "\"Clock In\" in the launcher's menu did not clock in: $("$binary" --status 2>&1)"
  cp "$work/launcher-menu.png" "$out/plasma-launcher-menu.png"
  echo "the task manager's \"Clock In\": $("$binary" --status)"
fi

kill -0 "$app" 2>/dev/null || fail "vantro exited: $(cat "$work/vantro.log")"
echo "plasma_tray_check: PASS (screenshots in $out)"
