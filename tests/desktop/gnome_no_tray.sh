#!/usr/bin/env bash
# Checks the app on stock GNOME Shell, which shows no tray icons: headless on
# a 1280x800 virtual monitor with Xwayland, the AppIndicator extension
# installed but off, so nothing owns the tray's watcher. A user's first
# start shows the panel as an ordinary window at once: framed by the shell,
# not kept above, in the window switcher and among the dash's running
# applications, with the note about the missing tray. The app is installed
# as a package puts it (its desktop entry, `vantro` on the PATH). The user
# signs in inside the window and clocks in from the dash's right-click menu
# ("Clock In", the entry's action); the title carries the running time.
# Escape, pressed on the window, hides it and the app runs on ("vantro
# --status" answers); a second launch shows it again. Closed with the title
# bar's button, it is shown again by a keyboard shortcut set in GNOME's
# settings to "vantro --start-break", at the confirmation. Turning the
# extension on in the running session brings the item into the top bar and
# the window back to the unframed pop-over; turning it off again brings the
# window back once the grace time has passed. Last, a login start: no
# window at first (trays often come up after the autostarted apps), then
# the window once the grace time has passed without a host.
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
# Installed: the desktop entry where the shell finds applications, the
# binary by the name its actions run. The shell launches them.
app_id=com.vantro.desktop
mkdir -p "$work/bin" "$XDG_DATA_HOME/applications"
ln -s "$binary" "$work/bin/vantro"
cp "${VANTRO_BUILD_DIR:?}/packaging/$app_id.desktop" "$XDG_DATA_HOME/applications/"
export PATH="$work/bin:$PATH"
# Stock GNOME: the shell's settings in the session's config folder, no extension on.
export GSETTINGS_BACKEND=keyfile
gsettings set org.gnome.shell enabled-extensions "[]"
gsettings set org.gnome.shell disable-user-extensions false
gsettings set org.gnome.desktop.notifications show-banners false
# A custom keyboard shortcut, set as the README shows: Super+Shift+B runs
# "vantro --start-break" (GNOME's media-keys daemon runs the command).
shortcut=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vantro-start-break/
gsettings set org.gnome.settings-daemon.plugins.media-keys custom-keybindings "['$shortcut']"
gsettings set "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$shortcut" name 'Vantro: start a break'
gsettings set "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$shortcut" command 'vantro --start-break'
gsettings set "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$shortcut" binding '<Super><Shift>b'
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
# The settings daemon's part that runs custom shortcuts, on the session's display.
GSETTINGS_BACKEND=keyfile /usr/libexec/gsd-media-keys >"$work/gsd-media-keys.log" 2>&1 & pids+=($!)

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

# Input as a user's mouse and keyboard give it: virtual devices on the shell's seat.
click() {  # click X Y [BUTTON]: the primary button, or BUTTON (3: the secondary)
  shell_eval "(() => {
    const { Clutter, GLib } = imports.gi;
    global._checkPointer ??= Clutter.get_default_backend().get_default_seat()
      .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    let t = GLib.get_monotonic_time();
    global._checkPointer.notify_absolute_motion(t, $1, $2);
    global._checkPointer.notify_button(t += 1000, ${3:-1}, Clutter.ButtonState.PRESSED);
    global._checkPointer.notify_button(t += 1000, ${3:-1}, Clutter.ButtonState.RELEASED);
    return \"\";
  })()" >/dev/null
}
plug_keyboard() {  # before the first key: a device's first events may come before the seat knows it
  shell_eval "(() => {
    const { Clutter } = imports.gi;
    global._checkKeyboard ??= Clutter.get_default_backend().get_default_seat()
      .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    return \"\";
  })()" >/dev/null
}
press_key() {  # press_key NAME...: the keys of Clutter.KEY_NAME pressed in turn, then released the other way
  local keys
  keys=$(printf 'Clutter.KEY_%s,' "$@")
  shell_eval "(() => {
    const { Clutter, GLib } = imports.gi;
    const keys = [${keys%,}];
    let t = GLib.get_monotonic_time();
    keys.forEach(k => global._checkKeyboard.notify_keyval(t += 1000, k, Clutter.KeyState.PRESSED));
    keys.reverse().forEach(k => global._checkKeyboard.notify_keyval(t += 1000, k, Clutter.KeyState.RELEASED));
    return \"\";
  })()" >/dev/null
}
centre_js() {  # the centre of the actor JS on the screen, "x y"
  echo "(a => { const [x, y] = a.get_transformed_position(); const [w, h] = a.get_transformed_size();
    return [x + w / 2, y + h / 2].map(Math.round).join(' '); })($1)"
}
# The app's icon in the overview's dash (it is there while the app has a window).
dash_icon_js="Main.overview.dash._box.get_children().map(c => c.child).find(i => i?.app?.get_id() === \"$app_id.desktop\")"
dash_icon_at() { shell_eval "(() => { const icon = $dash_icon_js; return icon?.mapped ? $(centre_js icon) : ''; })()"; }
# The entry labelled LABEL of the icon's open menu, "x y"; empty while it is not shown.
dash_menu_item_at() {
  shell_eval "(() => {
    const { St } = imports.gi;
    const menu = $dash_icon_js?._menu;
    if (!menu?.isOpen) return '';
    const find = a => a instanceof St.Label && a.text === \"$1\" ? a : a.get_children().map(find).find(l => l) ?? null;
    const label = find(menu.actor);
    return label?.mapped ? $(centre_js label) : '';
  })()"
}
# Picks the action LABEL from the right-click menu of the app's icon in the dash.
dash_action() {  # dash_action LABEL
  local at
  shell_eval 'Main.overview.show(); ""' >/dev/null
  wait_until 20 eval '[[ $(shell_eval "String(Main.overview.visible && !Main.overview.animationInProgress)") == true && -n $(dash_icon_at) ]]' ||
    fail "the app is not in the dash: $(shell_eval "Main.overview.dash._box.get_children().map(c => c.child?.app?.get_id()).join(' ')")"
  at=$(dash_icon_at)
  # shellcheck disable=SC2086 # "x y"
  click $at 3
  action=$1
  wait_until 10 eval '[[ -n $(dash_menu_item_at "$action") ]]' || fail "the dash's menu for the app has no \"$1\""
  at=$(dash_menu_item_at "$1")
  screenshot "gnome-no-tray-dash-menu.png"
  # shellcheck disable=SC2086
  click $at
}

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
# The punch from the dash: a right click on the app's icon, "Clock In".
dash_action "Clock In"
titled() { [[ $(window_line) =~ ^Vantro\ —\ Working\ 0:0[0-9]\| ]]; }
wait_until 30 titled || fail "working, the title does not carry the time: $(window_line)"
echo "clocked in: $(window_line)"
screenshot gnome-no-tray-working.png

# Escape, pressed on the window (a click on its title bar gives it the
# focus): hidden; the app runs on and answers.
wait_until 10 eval '[[ $(shell_eval "String(Main.overview.visible)") == false ]]' || fail "the overview stayed open"
title_bar_at() { shell_eval "$windows_js.map(w => { const r = w.get_frame_rect(); return [r.x + 60, r.y + 12].join(' '); })[0] ?? ''"; }
plug_keyboard
# shellcheck disable=SC2046 # "x y"
click $(title_bar_at)
focused() { [[ $(shell_eval "String(global.display.focus_window?.get_title()?.startsWith('Vantro'))") == true ]]; }
wait_until 10 focused || fail "a click on the title bar did not focus the window"
press_key Escape
wait_until 10 no_window || fail "Escape did not hide the window"
kill -0 "$app" 2>/dev/null || fail "Escape ended the app"
status_line=$(timeout 20 "$binary" --status) || fail "vantro --status did not answer after the window was hidden"
[[ $status_line == "Working "* ]] || fail "vantro --status says: $status_line"
echo "Escape: hidden; vantro --status says $status_line"
timeout 30 "$binary" >"$work/second.log" 2>&1 || fail "the second launch exited with $?"
wait_until 20 shown_as_window || fail "the second launch did not show the window: $(windows)"

# Closed with the title bar's button: hidden, the app runs on. The keyboard
# shortcut shows it at the break's confirmation; confirmed, the break runs.
shell_eval "$windows_js.forEach(w => w.delete(global.get_current_time())); \"\"" >/dev/null
wait_until 10 no_window || fail "the window stayed after it was closed"
kill -0 "$app" 2>/dev/null || fail "closing the window ended the app"
grabbed() { [[ $(shell_eval 'String(Main.shellDBusService._grabbedAccelerators.size > 0)') == true ]]; }
wait_until 30 grabbed || fail "GNOME's media-keys daemon did not take its shortcuts"
press_key Super_L Shift_L b
wait_until 30 shown_as_window || fail "the shortcut for vantro --start-break did not show the window: $(windows)"
service click Start break
on_break() { [[ $(window_line) =~ ^Vantro\ —\ On\ break\ 0:0[0-9]\| ]]; }
wait_until 30 on_break || fail "the break confirmed after the shortcut does not run: $(window_line)"
echo "shortcut, then confirmed: $(window_line)"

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
timeout 30 "$binary" >"$work/fourth.log" 2>&1 || fail "the launch with the item shown exited with $?"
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

# A login start, as the autostart entry makes it: no window while the app
# comes up, then the window once the grace time has passed with no host.
kill "$app"
wait "$app" 2>/dev/null || true
wait_until 20 eval '! has_name $app_id' || fail "the app's name stayed on the bus after it ended"
"$binary" --at-login >"$work/login.log" 2>&1 & pids+=($!)
app=${pids[-1]}
wait_until 30 has_name "$app_id" || fail "the login start did not come up"
no_window || fail "a login start showed the window at once: $(windows)"
wait_until 60 shown_as_window || fail "after a login start without a host, no window came: $(windows)"
echo "login start: $(window_line)"
echo "$check_name: PASS"
