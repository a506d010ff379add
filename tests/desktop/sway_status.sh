#!/usr/bin/env bash
# Checks "vantro --status --follow" driving a bar on sway, as the README sets
# it up: swaybar's status_command (plain lines), or waybar with a custom
# module running it with --json and its own tray hosting the item. The bar
# starts before the app, so the command runs in a loop that tries again each
# second. Before the app starts the bar's status area is empty; once it runs
# the bar draws its line ("Signed out"): with swaybar as new text left of
# the tray, with waybar in the colour its style gives the module's JSON
# class. With waybar its tray must hold the item. Then the app starts again
# signed in and clocks in: the bar draws the longer "Working H:MM:SS" (with
# waybar in the working class's colour), and when the service's clock moves
# on a minute the line and the bar's pixels follow. With swaybar, last: a
# key bound in sway's configuration to "vantro --clock-in" (as the README's
# bindsym) clocks in again after a clock-out from another device.
#   sway_status.sh VANTRO swaybar|waybar VIRTUAL_INPUT [SCREENSHOT_DIR]
set -euo pipefail
binary=$(realpath "${1:?path to the vantro binary}")
kind=${2:?swaybar or waybar}
virtual_input=$(realpath "${3:?path to the virtual_input helper}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=sway_desktop.sh
source "$here/sway_desktop.sh"
sway_check "sway_status_check ($kind)" "${4:-}" "$binary" "$kind" "$virtual_input"
# The key a user binds to the punch; what the command prints goes to a file.
SWAY_BINDINGS="bindsym F9 exec $binary --clock-in >$work/shortcut.log 2>&1"
# shellcheck source=working_steps.sh
source "$here/working_steps.sh"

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

# Pixels in the bar: pure red or pure green ones, or lit ones left of the
# tray's item (swaybar's text on its black bar, its edges subpixel-coloured;
# the item takes the last 28 columns). Prints their count and the columns
# they span ("COUNT LEFT RIGHT").
count_pixels() {  # count_pixels FILE red|green|text
  /usr/bin/python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
from screen_image import load
width, height, data = load(sys.argv[2])
kind, rows = sys.argv[3], int(sys.argv[4])
count, left, right = 0, width, -1
for y in range(min(rows, height)):
    for x in range(width):
        r, g, b = data[(y * width + x) * 3:(y * width + x) * 3 + 3]
        if kind == "red":
            lit = r > 180 and g < 90 and b < 90
        elif kind == "green":
            lit = g > 180 and r < 90 and b < 90
        else:
            lit = x < width - 28 and max(r, g, b) > 100
        if lit:
            count, left, right = count + 1, min(left, x), max(right, x)
print(count, left, right)' "$here" "$1" "$2" "$bar"
}
pixels() { count_pixels "$@" | cut -d' ' -f1; }
span() { local _ left right; read -r _ left right <<<"$(count_pixels "$@")"; echo $((right - left + 1)); }
signed_out_kind=text working_kind=text
[[ $kind == waybar ]] && signed_out_kind=red working_kind=green

sleep 2  # the loop has tried a few times with no app to answer
grim "$work/before.png"
before=$(pixels "$work/before.png" $signed_out_kind)
echo "bar before the app: $before $signed_out_kind pixels"

"$binary" >"$work/vantro.log" 2>&1 & pids+=($!)
app=${pids[-1]}
line_drawn() {
  grim "$work/after.png" 2>/dev/null || return 1
  (($(pixels "$work/after.png" $signed_out_kind) > before + 40))
}
wait_until 40 line_drawn || fail "the bar did not draw the app's status line"
echo "bar with the app: $(pixels "$work/after.png" $signed_out_kind) $signed_out_kind pixels"
[[ $("$binary" --status) == "Signed out" ]] || fail "--status does not print the signed-out line"
cp "$work/after.png" "$shots/status-$kind-bar.png"

if [[ $kind == waybar ]]; then
  wait_until 30 eval '[[ -n $(item_owner) ]]' || fail "the app did not own its item's name"
  unique=$(item_owner)
  in_tray() { registered_items | grep -qE "^$unique(\$|/|@)"; }
  wait_until 30 in_tray || fail "waybar's tray did not register the item: $(registered_items)"
fi
kill "$app"
wait "$app" || true

# Signed in (a session in the keyring) and clocked in 1 h 1 min 40 s ago.
unlock_keyring
start_working_service
"$binary" >"$work/vantro-signed-in.log" 2>&1 & pids+=($!)
app=${pids[-1]}
service clock-in $((3600 + 100))
status_seconds() {  # the running time of "Working H:MM:SS" from --status, in seconds
  local line h m s
  line=$("$binary" --status 2>/dev/null) || return 1
  [[ $line =~ ^Working\ ([0-9]+):([0-9][0-9]):([0-9][0-9])$ ]] || return 1
  h=${BASH_REMATCH[1]} m=${BASH_REMATCH[2]} s=${BASH_REMATCH[3]}
  echo $((10#$h * 3600 + 10#$m * 60 + 10#$s))
}
# The punch's own answer carries the clock set back: the line starts at
# 0:00:00 until the app hears the service again.
working_drawn() {
  local now
  now=$(status_seconds) && ((now >= 3700)) && grim "$work/working-a.png" 2>/dev/null || return 1
  local lit; lit=$(pixels "$work/working-a.png" $working_kind)
  ((lit > 40)) || return 1
  # Longer than "Signed out" where the colour does not tell the line apart.
  [[ $kind == waybar ]] || (($(span "$work/working-a.png" text) > $(span "$work/after.png" text) + 20))
}
wait_until 40 working_drawn || fail "the bar did not draw the working line of 1:01:40 or more: $("$binary" --status 2>&1)"
first=$(status_seconds) || fail "--status does not print a working line"
echo "working: the line reads $("$binary" --status), $(pixels "$work/working-a.png" $working_kind) $working_kind pixels"
cp "$work/working-a.png" "$shots/status-$kind-working.png"

# A minute on by the service's clock: the line and the bar follow.
service advance 60
advanced() {
  local now
  now=$(status_seconds) && ((now >= first + 60)) && grim "$work/working-b.png" 2>/dev/null &&
    differ "$work/working-a.png" "$work/working-b.png" && (($(pixels "$work/working-b.png" $working_kind) > 40))
}
wait_until 30 advanced || fail "the bar's line did not move on a minute from $first s: $("$binary" --status 2>&1)"
echo "a minute on: the line reads $("$binary" --status)"
cp "$work/working-b.png" "$shots/status-$kind-working-later.png"

if [[ $kind == swaybar ]]; then
  # Clocked out from another device; then the bound key, pressed on a
  # keyboard (a virtual one: headless sway has none), clocks in again.
  service clock-out
  clocked_out() { [[ $("$binary" --status 2>/dev/null) == "Clocked out" ]]; }
  wait_until 60 clocked_out || fail "the app did not hear of the clock-out: $("$binary" --status 2>&1)"
  coproc INPUT { "$virtual_input" 2>"$work/input.log"; }
  pids+=($!)
  read -r -t 20 ready <&"${INPUT[0]}" && [[ $ready == ready ]] || fail "no virtual keyboard"
  echo "key F9" >&"${INPUT[1]}" && read -r -t 20 reply <&"${INPUT[0]}" && [[ $reply == ok ]] ||
    fail "could not press F9"
  punched() { [[ $(cat "$work/shortcut.log" 2>/dev/null) =~ ^Working\ 0:0[01]:[0-9][0-9]$ ]]; }
  wait_until 40 punched || fail "the key bound to vantro --clock-in did not clock in: $(cat "$work/shortcut.log" 2>&1)"
  [[ $("$binary" --status) == "Working "* ]] || fail "after the key, vantro --status says $("$binary" --status 2>&1)"
  echo "the key bound to vantro --clock-in: $(cat "$work/shortcut.log")"
fi

kill "$app"
wait "$app" || true
echo "$check_name: PASS"
