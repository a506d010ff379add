#!/usr/bin/env bash
# Checks the running time in swaybar's tray (sway headless, a bar at the
# top): signed in, the picture swaybar read is the renderer's for the time,
# and the bar's pixels at the item change with the time and on a break.
# Screenshots of the bar go to OUT_DIR. SCALE 2: the output at twice the size.
#   sway_time.sh VANTRO PROBE OUT_DIR [SCALE]
set -euo pipefail
binary=$(realpath "${1:?path to the vantro binary}")
probe=$(realpath "${2:?path to tray_picture_probe}")
scale=${4:-1}
here=$(dirname "$(realpath "$0")")
# shellcheck source=sway_desktop.sh
source "$here/sway_desktop.sh"
sway_check "sway_time_check (scale $scale)" "${3:?folder for the screenshots}" "$binary" "$probe" "$3" "$scale"

PROBE=$probe
out=$shots
# shellcheck source=working_steps.sh
source "$here/working_steps.sh"

unlock_keyring
SWAY_SCALE=$scale start_sway top "$work" || fail "sway or its bar's tray did not start"
bar=$((28 * scale))
start_working_service
"$binary" >"$work/vantro.log" 2>&1 & pids+=($!)
app=${pids[-1]}

item_drawn() {
  grim "$work/bar.png" 2>/dev/null &&
    /usr/bin/python3 "$here/screen_image.py" teal "$work/bar.png" 0 0 1280 "$bar" >"$work/item_at"
}
wait_until 30 item_drawn || fail "the bar does not draw the item"
read -r item_x _ <"$work/item_at"
echo "item drawn in the bar around x $item_x"
suffix=""; ((scale == 1)) || suffix="-x$scale"
# grim takes a region in the output's logical pixels and draws it at the scale asked.
logical_x=$((item_x / scale))
grab_item() { grim -g "$((logical_x - 28)),0 56x28" -s "$scale" "$1"; }
check_time_in_bar grab_item "tray-sway$suffix"
grim -g "$((1280 / scale - 320)),0 320x28" -s "$scale" "$out/tray-sway$suffix-bar.png"
kill -0 "$app" 2>/dev/null || fail "vantro exited: $(cat "$work/vantro.log")"
echo "sway_time_check (scale $scale): PASS"
