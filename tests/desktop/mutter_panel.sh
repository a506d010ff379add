#!/usr/bin/env bash
# Checks the panel on GNOME's compositor, mutter, which offers no
# layer-shell: headless on a 1280x800 virtual monitor with Xwayland, as a
# GNOME session runs it. mutter has no tray, so the check sends the item's
# Activate(x, y) itself, with a point at the top right as the AppIndicator
# extension would (without a bar the work area is the whole monitor, so the
# panel's top edge is at the point). The panel must open there without a
# title bar and with the focus, hide when another window takes the focus,
# and a second launch must exit 0 and show the first one's panel again.
# Run inside with_session.sh --no-display (a private bus and XDG folders).
#   mutter_panel.sh VANTRO
set -euo pipefail
binary=$(realpath "${1:?path to the vantro binary}")
check_name=mutter_panel_check
# shellcheck source=check_steps.sh
source "$(dirname "$0")/check_steps.sh"

unset DISPLAY WAYLAND_DISPLAY
mutter --headless --wayland --virtual-monitor 1280x800 >"$work/mutter.log" 2>&1 & pids+=($!)
x_display() { xwayland_display "$work/mutter.log"; }
started() { [[ -S "$XDG_RUNTIME_DIR/wayland-0" && -n "$(x_display)" && -n "$(xwayland_authority)" ]]; }
wait_until 60 started || fail "mutter did not start with Xwayland"
# What a GNOME session gives its applications.
export WAYLAND_DISPLAY=wayland-0 DISPLAY XAUTHORITY XDG_SESSION_TYPE=wayland
DISPLAY=$(x_display)
XAUTHORITY=$(xwayland_authority)
wait_until 30 xdpyinfo >/dev/null 2>&1 || fail "Xwayland does not answer on $DISPLAY"

# In a GNOME session the tray is the AppIndicator extension's, which mutter
# alone lacks: a stand-in watcher with a host, so the app keeps the pop-over
# (without any, it would open as an application window).
coproc WATCHER { exec /usr/bin/python3 "$(dirname "$0")/../support/named_watcher.py"; }
pids+=("$WATCHER_PID")
reply=""
read -r -t 30 reply <&"${WATCHER[0]}" || true
[[ $reply == ready ]] || fail "the stand-in watcher did not start"

"$binary" >"$work/vantro.log" 2>&1 & pids+=($!)
app=${pids[-1]}
item_name="org.kde.StatusNotifierItem-$app-1"
bus_names() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames 2>/dev/null | grep -o "'[^']*'" | tr -d "'"
}
item_exported() { bus_names | grep -qx "$item_name"; }
wait_until 30 item_exported || fail "the item was not exported"

panel_window() { xdotool search --onlyvisible --name '^Vantro$' 2>/dev/null | head -1; }
panel_shown() { [[ -n "$(panel_window)" ]]; }
panel_hidden() { [[ -z "$(panel_window)" ]]; }
geometry() { xdotool getwindowgeometry --shell "$1" 2>/dev/null; }
settled() {
  local before; before=$(geometry "$(panel_window)")
  sleep 0.5
  [[ -n $before && "$before" == "$(geometry "$(panel_window)")" ]]
}
focused() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$(panel_window)" ]]; }

panel_hidden || fail "the panel is visible before any click"
gdbus call --session --dest "$item_name" --object-path /StatusNotifierItem \
  --method org.kde.StatusNotifierItem.Activate 1200 10 >/dev/null || fail "Activate failed"
wait_until 30 panel_shown || fail "Activate did not show the panel"
wait_until 10 settled || fail "the panel kept moving"
panel=$(panel_window)
eval "$(geometry "$panel")"
echo "panel at ($X, $Y), $WIDTH x $HEIGHT"
near "$X" $((1280 - WIDTH)) && near "$Y" 10 || fail "the panel is not at the point (1200, 10): ($X, $Y)"
# mutter frames a decorated window: the frame is the client's parent and its
# extents are not zero.
xwininfo -id "$panel" -tree | grep -q 'Parent window id: .*(the root window)' ||
  fail "the panel has a frame: $(xwininfo -id "$panel" -tree | grep Parent)"
wait_until 10 focused || fail "the panel does not have the focus"

xmessage -geometry +60+600 "another application" & pids+=($!)
other_window() { xdotool search --onlyvisible --class Xmessage 2>/dev/null | head -1; }
other_shown() { [[ -n "$(other_window)" ]]; }
wait_until 20 other_shown || fail "no other window"
activate_other() {
  xdotool windowactivate "$(other_window)" 2>/dev/null || true
  sleep 0.3
  panel_hidden
}
wait_until 20 activate_other || fail "the panel stayed visible after losing the focus"

launch_again "$binary" 30 panel_shown
wait_until 10 settled || fail "the panel kept moving"
eval "$(geometry "$(panel_window)")"
near "$X" $((1280 - WIDTH)) && near "$Y" 10 || fail "the second launch showed the panel elsewhere: ($X, $Y)"
[[ $(bus_names | grep -c '^org.kde.StatusNotifierItem-') == 1 ]] || fail "more than one item: $(bus_names)"
kill -0 "$app" 2>/dev/null || fail "vantro exited"
echo "mutter_panel_check: PASS"
