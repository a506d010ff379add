#!/usr/bin/env bash
# Checks the app on stock GNOME Shell, which shows no tray icons: headless on
# a 1280x800 virtual monitor with Xwayland, the AppIndicator extension
# installed but off, so nothing owns the tray's watcher. A user's first
# start shows the panel as an ordinary window at once: framed by the shell,
# not kept above, in the window switcher and among the dash's running
# applications, with the note about the missing tray. The user signs in and
# clocks in inside it, and its title carries the running time. Closing it
# leaves the app running ("vantro --status" answers); a second launch shows
# it again. Turning the extension on in the running session brings the item
# into the top bar and the window back to the unframed pop-over; turning it
# off again brings the window back once the grace time has passed.
# Run inside with_session.sh --no-display (a keyring for the sign-in).
#   gnome_no_tray.sh VANTRO [SCREENSHOT_DIR]
set -euo pipefail
binary=$(realpath "${1:?path to the vantro binary}")
shots=${2:-}
check_name=gnome_no_tray_check
extension=ubuntu-appindicators@ubuntu.com
# shellcheck source=check_steps.sh
source "$(dirname "$0")/check_steps.sh"

unset DISPLAY WAYLAND_DISPLAY
# Stock GNOME: the shell's settings in the session's config folder, no extension on.
export GSETTINGS_BACKEND=keyfile
gsettings set org.gnome.shell enabled-extensions "[]"
gsettings set org.gnome.shell disable-user-extensions false
gsettings set org.gnome.desktop.notifications show-banners false
read -r system_bus system_bus_pid < <(dbus-daemon --session --print-address=1 --print-pid=1 --fork | paste -sd' ')
pids+=("$system_bus_pid")
DBUS_SYSTEM_BUS_ADDRESS=$system_bus gnome-shell --headless --wayland --unsafe-mode \
  --virtual-monitor 1280x800 >"$work/gnome-shell.log" 2>&1 & pids+=($!)
unset GSETTINGS_BACKEND

shell_eval() {  # the result of JavaScript evaluated in the shell (a string without its quotes)
  local out
  out=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "$1" 2>/dev/null) || return 1
  [[ $out == "(true, "* ]] || return 1
  out=${out#"(true, '"}; out=${out%"')"}; out=${out#\"}; out=${out%\"}
  printf '%s\n' "$out"
}
x_display() { xwayland_display "$work/gnome-shell.log"; }
started() { [[ -n "$(x_display)" && -n "$(xwayland_authority)" && "$(shell_eval 'Main.layoutManager._startingUp')" == false ]]; }
wait_until 90 started || fail "GNOME Shell did not start with Xwayland"
shell_eval 'Main.overview.hide(); ""' >/dev/null
export WAYLAND_DISPLAY=wayland-0 DISPLAY XAUTHORITY XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
DISPLAY=$(x_display)
XAUTHORITY=$(xwayland_authority)

has_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
! has_name org.kde.StatusNotifierWatcher || fail "something owns the tray's watcher on stock GNOME"

# The app's windows whose title starts with "Vantro", shown:
# "title|x y width height|decorated|above|in the switcher|a running app", one a line.
windows_js='global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title()?.startsWith("Vantro") && w.showing_on_its_workspace() && !w.minimized)'
windows() {
  shell_eval "(() => {
    const { Meta, Shell } = imports.gi;
    const tabs = global.display.get_tab_list(Meta.TabList.NORMAL, null);
    const running = Shell.AppSystem.get_default().get_running().flatMap(app => app.get_windows());
    return $windows_js.map(w => { const r = w.get_frame_rect();
      return [w.get_title(), [r.x, r.y, r.width, r.height].join(' '), w.decorated, w.is_above(),
              tabs.includes(w), running.includes(w)].join('|'); }).join(';;');
  })()" | sed 's/;;/\n/g'
}
window_line() { windows | head -1; }
shown_as_window() {  # decorated, not above, in the switcher and the dash
  local line; line=$(window_line)
  [[ $line == *"|true|false|true|true" ]]
}
no_window() { [[ -z "$(windows)" ]]; }
screenshot() {
  [[ -n $shots ]] || return 0
  mkdir -p "$shots"
  gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
    --method org.gnome.Shell.Screenshot.Screenshot false false "$shots/$1" >/dev/null || true
}
before_failing() { echo "windows: $(windows)" >&2; screenshot gnome-no-tray-failure.png; }

# shellcheck source=working_steps.sh
source "$(dirname "$0")/working_steps.sh"
VANTRO_CHECK_SIGNED_OUT=1 start_working_service
inspector=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# A user's first start: the window at once, framed, with the note.
WEBKIT_INSPECTOR_SERVER=127.0.0.1:$inspector "$binary" >"$work/vantro.log" 2>&1 & pids+=($!)
app=${pids[-1]}
wait_until 30 shown_as_window || fail "the first start did not show a framed window: $(windows)"
echo "first start: $(window_line)"
[[ $(window_line) == "Vantro|"* ]] || fail "signed out, the window is not titled Vantro: $(window_line)"

# Signed in and clocked in inside the window; the title follows the time.
service attach "$inspector"  # once the page has loaded
sleep 1  # and drawn
screenshot gnome-no-tray-window.png
service sign-in
service click Clock in
titled() { [[ $(window_line) =~ ^Vantro\ —\ Working\ 0:0[0-9]\| ]]; }
wait_until 30 titled || fail "working, the title does not carry the time: $(window_line)"
echo "clocked in: $(window_line)"
screenshot gnome-no-tray-working.png

# Closed with the title bar's button: hidden; the app runs on and answers.
shell_eval "$windows_js.forEach(w => w.delete(global.get_current_time())); \"\"" >/dev/null
wait_until 10 no_window || fail "the window stayed after it was closed"
kill -0 "$app" 2>/dev/null || fail "closing the window ended the app"
status_line=$(timeout 20 "$binary" --status) || fail "vantro --status did not answer after the window closed"
[[ $status_line == "Working "* ]] || fail "vantro --status says: $status_line"
echo "closed: vantro --status says $status_line"
timeout 30 "$binary" >"$work/second.log" 2>&1 || fail "the second launch exited with $?"
wait_until 20 shown_as_window || fail "the second launch did not show the window: $(windows)"

# The extension turned on: the item in the top bar, the window the pop-over.
gnome-extensions enable "$extension"
item_shown() {
  [[ $(shell_eval "String(Object.keys(Main.panel.statusArea).filter(k => k.startsWith(\"appindicator-\") && Main.panel.statusArea[k]?.visible).length)") == 1 ]]
}
wait_until 40 item_shown || fail "the extension turned on, the item did not appear in the top bar"
pop_over() {  # unframed and out of the switcher (shown or hidden)
  local title rect decorated above switcher running
  IFS='|' read -r title rect decorated above switcher running <<<"$(window_line)"
  [[ -z $title || ($decorated == false && $switcher == false) ]]
}
wait_until 20 pop_over || fail "with the item shown, the window is not the pop-over: $(windows)"
# A launch now opens the pop-over under the item, as with the extension on from the start.
under_bar() {
  local title rect x y width height decorated above switcher running
  IFS='|' read -r title rect decorated above switcher running <<<"$(window_line)"
  read -r x y width height <<<"$rect"
  [[ -n $title && $decorated == false && $switcher == false ]] && ((y >= 28 && y <= 40 && x + width > 1100))
}
timeout 30 "$binary" >"$work/third.log" 2>&1 || fail "the launch with the item shown exited with $?"
wait_until 20 under_bar || fail "with the item shown, a launch did not open the pop-over under the bar: $(windows)"
echo "extension on: the item shows; a launch opens the pop-over: $(window_line)"
sleep 1  # drawn
screenshot gnome-no-tray-extension-on.png

# Off again: after the grace time, the window.
gnome-extensions disable "$extension"
wait_until 20 eval '! has_name org.kde.StatusNotifierWatcher' || fail "the watcher stayed with the extension off"
wait_until 40 shown_as_window || fail "the extension turned off, the window did not come back: $(windows)"
echo "extension off: $(window_line)"
kill -0 "$app" 2>/dev/null || fail "vantro exited"
echo "$check_name: PASS"
