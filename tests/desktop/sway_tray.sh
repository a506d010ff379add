#!/usr/bin/env bash
# Checks the panel on sway, a Wayland compositor with layer-shell, with
# swaybar's tray as the StatusNotifierItem host and its bar at the top or the
# bottom of a headless 1280x800 output, and a virtual keyboard and pointer
# (headless sway has no input devices). swaybar must register the item; a
# click on it (swaybar calls Activate(x, y)) must show the panel as a layer
# surface, not a window with a title bar, inside the output and against the
# bar right under (or above) the item; typing must reach the panel's e-mail
# field; a click outside it, moving the focus to another window and Escape
# must each hide it; a second launch must exit 0 and show the first one's
# panel with still one item in the tray. The item's menu, read through the
# item swaybar's watcher registered, must be the signed-out menu.
#   sway_tray.sh VANTRO VIRTUAL_INPUT top|bottom [SCREENSHOT_DIR]
set -euo pipefail
binary=$(realpath "${1:?path to the vantro binary}")
virtual_input=$(realpath "${2:?path to the virtual_input helper}")
position=${3:?top or bottom}
here=$(dirname "$(realpath "$0")")
# shellcheck source=sway_desktop.sh
source "$here/sway_desktop.sh"
sway_check "sway_tray_check ($position bar)" "${4:-}" "$binary" "$virtual_input" "$position"

bar=28
width=1280
height=800

start_sway "$position" "$work" || fail "sway or its bar's tray did not start"
if [[ $position == top ]]; then bar_y=0; else bar_y=$((height - bar)); fi

# Another application, to take the focus away from the panel later.
/usr/bin/python3 - >"$work/other.log" 2>&1 <<'PY' &
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="another application")
window.add(Gtk.Entry())
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
PY
pids+=($!)
other_mapped() { swaymsg -t get_tree | grep -q '"name": "another application"'; }
wait_until 30 other_mapped || fail "the other application did not open"

# A keyboard and a pointer, plugged in for the whole session.
coproc INPUT { "$virtual_input" 2>"$work/input.log"; }
pids+=($!)
input() {  # input "text TEXT" | "key NAME" | "click X Y" | "move X Y"
  local reply
  echo "$1" >&"${INPUT[1]}" && read -r -t 20 reply <&"${INPUT[0]}" && [[ $reply == ok ]]
}
read -r -t 20 ready <&"${INPUT[0]}" && [[ $ready == ready ]] || fail "no virtual keyboard and pointer"

"$binary" >"$work/vantro.log" 2>&1 & pids+=($!)
app=${pids[-1]}

wait_until 30 eval '[[ -n $(item_owner) ]]' || fail "the app did not own its item's name"
unique=$(item_owner)
ours() { grep -E "^$unique(\$|/|@)"; }
our_items() { registered_items | ours | wc -l; }
item_registered() { [[ $(our_items) == 1 ]]; }
wait_until 30 item_registered || fail "swaybar's tray did not register the item: $(registered_items)"

# The menu, read the way a host reads it: the item swaybar's watcher holds,
# that item's Menu, and the layout there.
menu_layout() {
  local entry name menu
  entry=$(registered_items | ours | head -1)
  name=${entry%%/*}
  menu=$(gdbus call --session --dest "$name" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu | grep -o "'[^']*'" | tr -d "'")
  gdbus call --session --dest "$name" --object-path "$menu" --method com.canonical.dbusmenu.GetLayout 0 1 '[]'
}
menu_read() {
  menu_layout >"$work/menu.txt" 2>&1 || return 1
  local label
  for label in "Signed out" "Sign In" "Open Vantro" "Open at Login" "Quit Vantro"; do
    grep -q "'$label" "$work/menu.txt" || return 1
  done
}
wait_until 30 menu_read || fail "the menu read through swaybar's watcher is not the signed-out menu: $(cat "$work/menu.txt")"

item_drawn() {
  grim "$work/bar.png" 2>/dev/null &&
    /usr/bin/python3 "$here/screen_image.py" teal "$work/bar.png" 0 "$bar_y" "$width" "$bar" >"$work/item_at"
}
wait_until 30 item_drawn || fail "the bar does not draw the item"
read -r item_x item_y <"$work/item_at"
echo "item drawn in the bar around ($item_x, $item_y)"
grim "$work/before.png"
[[ $position == top ]] && cp "$work/before.png" "$shots/tray-sway-bar.png"

# The panel is what changed on screen outside the bar and the band left of
# x = 300 (the other window, the pointer after a click outside), once it
# stops changing.
if [[ $position == top ]]; then area=(300 "$bar" $((width - 300)) $((height - bar))); else area=(300 0 $((width - 300)) $((height - bar))); fi
panel_rect() {
  grim "$work/now.png" 2>/dev/null &&
    /usr/bin/python3 "$here/screen_image.py" changed "$work/before.png" "$work/now.png" "${area[@]}"
}
settled_rect() {
  local first second
  first=$(panel_rect) || return 1
  sleep 0.5
  second=$(panel_rect) || return 1
  [[ $first == "$second" ]] && echo "$first" >"$work/rect"
}
panel_gone() { ! panel_rect >/dev/null; }
settled_rect_not_menu() { settled_rect && [[ $(cat "$work/rect") != "$mx $my $mw $mh" ]]; }
panel_not_a_window() { ! swaymsg -t get_tree | grep -q '"name": "Vantro"'; }

# A click on the item, then the pointer (whose image reaches below the bar)
# parked where it does not count as the panel.
click_item() {
  input "click $item_x $item_y" && input "move 150 700" || fail "could not click the item"
}

panel_rect >/dev/null && fail "the panel is visible before any click"
click_item
wait_until 30 settled_rect || fail "a click on the item did not show the panel"
read -r x y w h <"$work/rect"
echo "panel at ($x, $y), $w x $h"
panel_not_a_window || fail "the panel is a window in sway's tree (with a title bar): $(swaymsg -t get_tree)"
((x >= 0 && y >= 0 && x + w <= width && y + h <= height)) || fail "the panel is outside the output"
if [[ $position == top ]]; then
  near "$y" "$bar" || fail "the panel is not right under the bar (top $y)"
else
  near $((y + h)) $((height - bar)) || fail "the panel is not right above the bar (bottom $((y + h)))"
fi
expected_x=$((item_x - 160))
((expected_x < 0)) && expected_x=0
((expected_x + 320 > width)) && expected_x=$((width - 320))
near "$x" "$expected_x" || fail "the panel is not at the item (left $x, expected $expected_x)"
cp "$work/now.png" "$shots/tray-sway-panel-$position.png"

# The e-mail field takes typing: the keys reach the panel through the
# compositor, so the panel has the keyboard focus. The typed text changes a
# run of pixels wider than a caret.
input "text worker@example.com" || fail "could not type"
typed() {
  local changed
  grim "$work/typed.png" 2>/dev/null &&
    changed=$(/usr/bin/python3 "$here/screen_image.py" changed "$work/now.png" "$work/typed.png" "$x" "$y" "$w" "$h") &&
    read -r _ _ cw _ <<<"$changed" && ((cw >= 60)) &&
    [[ $(panel_rect) == "$x $y $w $h" ]]
}
wait_until 10 typed || fail "typing did not reach the panel's e-mail field"
typing_done() {
  grim "$work/typed2.png" 2>/dev/null && ! /usr/bin/python3 "$here/screen_image.py" changed "$work/typed.png" \
    "$work/typed2.png" "$x" "$y" "$w" "$h" >/dev/null || { mv "$work/typed2.png" "$work/typed.png"; return 1; }
}
wait_until 10 typing_done || true  # only for the screenshot
[[ $position == top ]] && cp "$work/typed.png" "$shots/tray-sway-typing.png"

# A click outside the panel hides it, as does moving the focus to another
# window; a click on the item shows it again each time.
# (On the empty desktop left of x = 300, where the pointer's image does not
# count as the panel.)
input "click 150 600" || fail "could not click outside the panel"
wait_until 10 panel_gone || fail "the panel stayed visible after a click outside it"
click_item
wait_until 30 settled_rect || fail "a second click on the item did not show the panel"
swaymsg '[title="another application"] focus' >/dev/null || fail "could not focus the other application"
wait_until 10 panel_gone || fail "the panel stayed visible after losing the focus"

# A second launch hands over to the running instance and ends with status 0.
launch_again "$binary" 30 settled_rect
read -r x2 y2 _ _ <"$work/rect"
near "$x2" "$x" && near "$y2" "$y" || fail "the second launch showed the panel elsewhere ($x2, $y2)"
[[ $(registered_items | wc -l) == 1 ]] || fail "more than one item: $(registered_items)"

# Escape hides the panel (the page asks for it).
input "key Escape" || fail "could not press Escape"
wait_until 10 panel_gone || fail "Escape did not hide the panel"

# A right click: swaybar asks the item to show its menu itself
# (ContextMenu), and the app pops its own menu up by the item, against the
# bar, not as a window. Escape closes it. Opened again, the keyboard reaches
# it: Down and Return pick its first entry that can be picked (the state
# line, "Signed out"), which shows the panel at the item.
right_click_item() {
  input "right-click $item_x $item_y" && input "move 150 700" || fail "could not right-click the item"
}
right_click_item
wait_until 10 settled_rect || fail "a right click on the item showed no menu"
read -r mx my mw mh <"$work/rect"
echo "menu at ($mx, $my), $mw x $mh"
panel_not_a_window || fail "the menu is a window in sway's tree: $(swaymsg -t get_tree)"
((mx >= 0 && mx + mw <= width && mx <= item_x && item_x - mx <= mw + 40)) || fail "the menu is not by the item"
if [[ $position == top ]]; then
  near "$my" "$bar" || fail "the menu is not right under the bar (top $my)"
else
  near $((my + mh)) $((height - bar)) || fail "the menu is not right above the bar (bottom $((my + mh)))"
fi
[[ $position == top ]] && cp "$work/now.png" "$shots/tray-sway-menu.png"
input "key Escape" || fail "could not press Escape"
wait_until 10 panel_gone || fail "Escape did not close the menu"
right_click_item
wait_until 10 settled_rect || fail "a second right click showed no menu"
input "key Down" && input "key Return" || fail "could not pick from the menu"
wait_until 30 settled_rect_not_menu || fail "picking from the menu did not show the panel"
read -r x3 y3 _ _ <"$work/rect"
near "$x3" "$x" && near "$y3" "$y" || fail "the panel picked from the menu is elsewhere ($x3, $y3)"

kill -0 "$app" 2>/dev/null || fail "vantro exited"
echo "sway_tray_check ($position bar): PASS"
