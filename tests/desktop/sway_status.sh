#!/usr/bin/env bash
# Checks "vantro --status --follow" driving a bar on sway, as the README sets
# it up: swaybar's status_command (plain lines), or waybar with a custom
# module running it with --json and its own tray hosting the item. The bar
# starts before the app, so the command runs in a loop that tries again each
# second. Before the app starts the bar's status area is empty; once it runs
# the bar draws its line ("Signed out"): with swaybar as new text left of
# the tray, with waybar in the colour its style gives the module's JSON
# class. With waybar its tray must hold the item.
#   sway_status.sh VANTRO swaybar|waybar [SCREENSHOT_DIR]
set -euo pipefail
binary=$(realpath "${1:?path to the vantro binary}")
kind=${2:?swaybar or waybar}
if [[ -n "${3:-}" && -z "${VANTRO_SWAY_SESSION:-}" ]]; then
  mkdir -p "$3"
  export VANTRO_SWAY_OUT=$(realpath "$3")
fi
here=$(dirname "$(realpath "$0")")
# shellcheck source=sway_desktop.sh
source "$here/sway_desktop.sh"
enter_sway_session "$binary" "$kind"

width=1280
work="$VANTRO_SWAY_SESSION/work"
shots="$VANTRO_SWAY_SHOTS"
mkdir -p "$work"
check_name="sway_status_check ($kind)"
# shellcheck source=check_steps.sh
source "$here/check_steps.sh"
before_failing() {
  for shot in "$work"/*.png; do [[ -e $shot ]] && cp "$shot" "$shots/failed-status-$kind-$(basename "$shot")"; done
}

status_loop="while :; do '$binary' --status --follow; sleep 1; done"
case $kind in
  swaybar)
    SWAY_BAR_STATUS=$status_loop start_sway top "$work" || fail "sway or swaybar did not start"
    bar=28
    ;;
  waybar)
    SWAY_NO_BAR=1 start_sway top "$work" || fail "sway did not start"
    mkdir -p "$work/waybar"
    # The module's class from the JSON picks its colour: pure red while signed out.
    cat >"$work/waybar/config" <<CONFIG
{
  "layer": "top",
  "position": "top",
  "height": 28,
  "modules-left": [],
  "modules-center": [],
  "modules-right": ["custom/vantro", "tray"],
  "custom/vantro": {
    "exec": "$binary --status --follow --json",
    "return-type": "json",
    "restart-interval": 1
  },
  "tray": { "spacing": 4 }
}
CONFIG
    cat >"$work/waybar/style.css" <<'STYLE'
* { font-family: "DejaVu Sans"; font-size: 14px; border: none; min-height: 0; }
window#waybar { background: #202020; color: #ffffff; }
#custom-vantro { padding: 0 8px; }
#custom-vantro.signed_out { color: #ff0000; }
#custom-vantro.working { color: #00ff00; }
STYLE
    waybar -c "$work/waybar/config" -s "$work/waybar/style.css" >"$work/waybar.log" 2>&1 & pids+=($!)
    wait_until 30 bus_name_owned org.kde.StatusNotifierWatcher || fail "waybar's tray did not start"
    bar=28
    ;;
  *) fail "unknown bar: $kind" ;;
esac

# Pixels in the bar: pure red ones, or lit ones left of the tray's item
# (swaybar's text on its black bar, its edges subpixel-coloured; the item
# takes the last 24 columns).
count_pixels() {  # count_pixels FILE red|text
  /usr/bin/python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
from screen_image import load
width, height, data = load(sys.argv[2])
kind, rows = sys.argv[3], int(sys.argv[4])
count = 0
for y in range(min(rows, height)):
    for x in range(width):
        r, g, b = data[(y * width + x) * 3:(y * width + x) * 3 + 3]
        if kind == "red":
            count += r > 180 and g < 90 and b < 90
        else:
            count += x < width - 28 and max(r, g, b) > 100
print(count)' "$here" "$1" "$2" "$bar"
}
kind_of_text=text
[[ $kind == waybar ]] && kind_of_text=red

sleep 2  # the loop has tried a few times with no app to answer
grim "$work/before.png"
before=$(count_pixels "$work/before.png" $kind_of_text)
echo "bar before the app: $before $kind_of_text pixels"

"$binary" >"$work/vantro.log" 2>&1 & pids+=($!)
app=${pids[-1]}
line_drawn() {
  grim "$work/after.png" 2>/dev/null || return 1
  local now
  now=$(count_pixels "$work/after.png" $kind_of_text)
  ((now > before + 40))
}
wait_until 40 line_drawn || fail "the bar did not draw the app's status line"
echo "bar with the app: $(count_pixels "$work/after.png" $kind_of_text) $kind_of_text pixels"
[[ $("$binary" --status) == "Signed out" ]] || fail "--status does not print the signed-out line"
cp "$work/after.png" "$shots/status-$kind-bar.png"

if [[ $kind == waybar ]]; then
  item_owner() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetNameOwner "org.kde.StatusNotifierItem-$app-1" 2>/dev/null |
      grep -o "':[0-9.]*'" | tr -d "'"
  }
  wait_until 30 eval '[[ -n $(item_owner) ]]' || fail "the app did not own its item's name"
  unique=$(item_owner)
  in_tray() { registered_items | grep -qE "^$unique(\$|/|@)"; }
  wait_until 30 in_tray || fail "waybar's tray did not register the item: $(registered_items)"
fi

kill "$app"
wait "$app" || true
echo "$check_name: PASS"
