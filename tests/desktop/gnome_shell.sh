#!/usr/bin/env bash
# Checks the app on GNOME Shell with the AppIndicator extension, headless on
# a 1280x800 virtual monitor with Xwayland, as a GNOME session runs it. The
# extension owns the watcher and draws the item in the top bar. Clicks are
# real: a virtual pointer of the shell's own seat presses the button over the
# item's actor. This extension opens the item's menu on a single click and
# sends Activate on a double click, so the check reads our menu from the
# first and opens the panel from both: "Open Vantro" in the menu and the
# double click each show it under the bar at the item, without a title bar,
# with the focus; it hides when another window takes the focus; a second
# launch exits 0 and shows it again. "Quit Vantro", clicked in the
# extension's menu, ends the app. The session starts on a busy machine, as at
# login: two busy loops run beside the shell until the app's first start
# shows its item with its menu (a start, not a second try).
# With PROBE, the app then starts again signed in, and the extension must
# draw the running time as the item's label beside the state image.
# SCALE 2: the monitor twice as dense (the shell's scaling factor 2), and
# only the signed-in start, whose label and state image must be drawn at
# twice the size rather than enlarged.
# Run inside with_session.sh --no-keyring --no-display.
#   gnome_shell.sh VANTRO [SCREENSHOT_DIR [PROBE [SCALE]]]
set -euo pipefail
binary=$(realpath "${1:?path to the vantro binary}")
shots=${2:-}
PROBE=${3:+$(realpath "$3")}
scale=${4:-1}
check_name=gnome_shell_check
((scale == 1)) || check_name="gnome_shell_check (scale $scale)"
# shellcheck source=check_steps.sh
source "$(dirname "$0")/check_steps.sh"

unset DISPLAY WAYLAND_DISPLAY
# The shell's settings live in the session's own config folder.
export GSETTINGS_BACKEND=keyfile
gsettings set org.gnome.shell enabled-extensions "['ubuntu-appindicators@ubuntu.com']"
gsettings set org.gnome.shell disable-user-extensions false
# No banners ("Logged in as a privileged user", …) over the screenshots.
gsettings set org.gnome.desktop.notifications show-banners false
# The monitor's scale: the same 1280x800 layout on twice the pixels.
gsettings set org.gnome.desktop.interface scaling-factor "$scale"
monitor=$((1280 * scale))x$((800 * scale))
# A machine busy as at login, until the item shows with its menu.
busy_loop() { while :; do :; done; }
load=()
if ((scale == 1)); then
  busy_loop & pids+=($!); load=(${pids[-1]})
  busy_loop & pids+=($!); load+=(${pids[-1]})
fi
# The shell does not start without a system bus; a private one stands in.
read -r system_bus system_bus_pid < <(dbus-daemon --session --print-address=1 --print-pid=1 --fork | paste -sd' ')
pids+=("$system_bus_pid")
DBUS_SYSTEM_BUS_ADDRESS=$system_bus gnome-shell --headless --wayland --unsafe-mode \
  --virtual-monitor "$monitor" >"$work/gnome-shell.log" 2>&1 & pids+=($!)
unset GSETTINGS_BACKEND

# Evaluates JavaScript in the shell and prints the result (a string result
# without its quotes).
shell_eval() {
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
extension_on() {
  [[ $(shell_eval 'String(Main.extensionManager.lookup("ubuntu-appindicators@ubuntu.com")?.state)') == 1 ]]
}
wait_until 30 extension_on || fail "the AppIndicator extension is not enabled"
# What a GNOME session gives its applications.
export WAYLAND_DISPLAY=wayland-0 DISPLAY XAUTHORITY XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
DISPLAY=$(x_display)
XAUTHORITY=$(xwayland_authority)

# The item's actor in the top bar: "x y width height", empty while absent.
# The extension keys it by the item's unique name (item_owner).
item_js() {
  echo "Object.keys(Main.panel.statusArea).filter(k => k.startsWith(\"appindicator-$unique@\")).map(k => Main.panel.statusArea[k]).filter(a => a && a.visible && a.mapped)"
}
item_box() {
  shell_eval "$(item_js).map(a => { const [x, y] = a.get_transformed_position(); const [w, h] = a.get_transformed_size(); return [x, y, w, h].map(Math.round).join(\" \"); }).join(\";\")"
}
items_shown() { shell_eval "String($(item_js).length)"; }
# Items of any application in the bar.
all_items() {
  shell_eval "String(Object.keys(Main.panel.statusArea).filter(k => k.startsWith(\"appindicator-\") && Main.panel.statusArea[k]?.visible).length)"
}
item_shown() { [[ $(items_shown) == 1 ]]; }
# Presses and releases the primary button COUNT times at (X, Y), through a
# virtual pointer on the shell's seat (what a real mouse produces).
click() {  # click X Y [COUNT]
  shell_eval "(() => {
    const { Clutter, GLib } = imports.gi;
    global._checkPointer ??= Clutter.get_default_backend().get_default_seat()
      .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    const pointer = global._checkPointer;
    let t = GLib.get_monotonic_time();
    pointer.notify_absolute_motion(t, $1, $2);
    for (let i = 0; i < ${3:-1}; i++) {
      pointer.notify_button(t += 1000, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
      pointer.notify_button(t += 1000, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
    }
    return \"\";
  })()" >/dev/null
}
menu_js() { echo "($(item_js))[0]?.menu"; }
menu_open() { [[ $(shell_eval "String($(menu_js)?.isOpen)") == true ]]; }
menu_labels() { shell_eval "$(menu_js)._getMenuItems().map(i => i.label ? i.label.text : \"-\").join(\"|\")"; }
# Clicks the open menu's entry labelled LABEL where it is drawn.
click_menu_item() {  # click_menu_item LABEL
  local at
  at=$(shell_eval "$(menu_js)._getMenuItems().filter(i => i.label?.text === \"$1\").map(i => { const [x, y] = i.get_transformed_position(); const [w, h] = i.get_transformed_size(); return [x + w / 2, y + h / 2].map(Math.round).join(\" \"); }).join(\"\")")
  [[ -n $at ]] || fail "no \"$1\" in the open menu: $(menu_labels)"
  # shellcheck disable=SC2086 # "x y"
  click $at
}
# A window by title: "x y width height decorated focused", empty while absent.
window_js() {
  echo "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === \"$1\" && w.showing_on_its_workspace() && !w.minimized)"
}
window_box() {
  shell_eval "$(window_js "$1").map(w => { const r = w.get_frame_rect(); return [r.x, r.y, r.width, r.height, w.decorated, w.has_focus()].join(\" \"); }).join(\";\")"
}
panel_shown() { [[ -n "$(window_box Vantro)" ]]; }
panel_hidden() { [[ -z "$(window_box Vantro)" ]]; }
settled() {
  local before; before=$(window_box Vantro)
  sleep 0.5
  [[ -n $before && "$before" == "$(window_box Vantro)" ]]
}
screenshot() {
  [[ -n $shots ]] || return 0
  mkdir -p "$shots"
  gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
    --method org.gnome.Shell.Screenshot.Screenshot false false "$shots/$1" >/dev/null || true
}
before_failing() { screenshot gnome-shell-failure.png; }

# The extension builds its menu from ours over dbusmenu, after the item
# appears and again when the page reports its state.
signed_out_menu="Signed out|Sign In…|Open Vantro||Show Time in Icon|Open at Login||Quit Vantro"
if ((scale == 1)); then
menu_read() { [[ $(menu_labels) == "$signed_out_menu" ]]; }
"$binary" >"$work/vantro.log" 2>&1 & pids+=($!)
app=${pids[-1]}
wait_until 30 eval '[[ -n $(item_owner) ]]' || fail "the app did not own its item's name"
unique=$(item_owner)
wait_until 30 item_shown || fail "the item did not appear in the top bar"
wait_until 20 menu_read || fail "not the signed-out menu: $(menu_labels)"
! grep -q "While initalizing proxy" "$work/gnome-shell.log" || fail "the extension failed to set up the item"
kill "${load[@]}"
read -r ix iy iw ih <<<"$(item_box)"
echo "item at ($ix, $iy), $iw x $ih"
(($(all_items) == 1)) || fail "not exactly one item in the top bar"
((ix > 640 && iy == 0)) || fail "the item is not at the right of the top bar: ($ix, $iy)"
cx=$((ix + iw / 2)) cy=$((iy + ih / 2))

panel_hidden || fail "the panel is visible before any click"
click "$cx" "$cy"
wait_until 10 menu_open || fail "a click on the item did not open its menu"
screenshot gnome-shell-menu.png

# The panel where it belongs: under the bar at the item, unframed, focused.
panel_at_item() {  # panel_at_item HOW
  wait_until 30 panel_shown || fail "$1 did not show the panel"
  wait_until 10 settled || fail "the panel kept moving"
  local px py pw ph decorated focused
  read -r px py pw ph decorated focused <<<"$(window_box Vantro)"
  echo "$1: panel at ($px, $py), $pw x $ph, decorated $decorated, focused $focused"
  near "$py" $((iy + ih)) || fail "$1: the panel is not right under the bar: y $py, bar ends at $((iy + ih))"
  ((px <= cx && cx <= px + pw)) || ((px + pw == 1280)) ||
    fail "$1: the panel is not at the item: x $px..$((px + pw)), item at $cx"
  ((px >= 0 && px + pw <= 1280 && py + ph <= 800)) || fail "$1: the panel leaves the monitor"
  [[ $decorated == false ]] || fail "$1: the panel has a title bar"
  wait_until 10 eval '[[ $(window_box Vantro) == *" true" ]]' || fail "$1: the panel does not have the focus"
}
xmessage -geometry +60+600 "another application" & pids+=($!)
other_shown() { [[ -n "$(window_box xmessage)" ]]; }
wait_until 20 other_shown || fail "no other window"
activate_other() {
  shell_eval "$(window_js xmessage).forEach(w => Main.activateWindow(w)); \"\"" >/dev/null
  sleep 0.3
  panel_hidden
}

click_menu_item "Open Vantro"
panel_at_item '"Open Vantro"'
screenshot gnome-shell-panel.png
wait_until 20 activate_other || fail "the panel stayed visible after losing the focus"

click "$cx" "$cy" 2
panel_at_item "a double click on the item"
wait_until 20 activate_other || fail "the panel stayed visible after losing the focus"

launch_again "$binary" 30 panel_shown
item_shown && (($(all_items) == 1)) || fail "not exactly one item in the top bar after the second launch"
kill -0 "$app" 2>/dev/null || fail "vantro exited"

# Quit from the menu as a user would: open it and click the item.
shell_eval "$(window_js xmessage).forEach(w => Main.activateWindow(w)); \"\"" >/dev/null
wait_until 20 panel_hidden || fail "the panel stayed visible after losing the focus"
click "$cx" "$cy"
wait_until 10 menu_open || fail "the menu did not open again"
click_menu_item "Quit Vantro"
app_ended() { local state; state=$(ps -o stat= -p "$app" 2>/dev/null || true); [[ -z $state || $state == Z* ]]; }
quit_status=0
wait_until 20 app_ended || fail "\"Quit Vantro\" did not end the app"
wait "$app" || quit_status=$?
((quit_status == 0)) || fail "the app exited with $quit_status after \"Quit Vantro\""
wait_until 10 eval '[[ $(items_shown) == 0 ]]' || fail "the item stayed in the top bar after quitting"
fi

if [[ -n $PROBE && -n $shots ]]; then
  # Signed in (a session already in the keyring): the running time as the
  # label the extension draws beside the state image, not in the picture.
  # shellcheck source=working_steps.sh
  source "$(dirname "$0")/working_steps.sh"
  out=$shots  # the keyring comes by D-Bus activation
  start_working_service
  "$binary" >"$work/vantro-signed-in.log" 2>&1 & pids+=($!)
  app=${pids[-1]}
  # A new process: the item is known by its new connection's name.
  wait_until 30 eval '[[ -n $(item_owner) ]]' || fail "signed in, the app did not own its item's name"
  unique=$(item_owner)
  wait_until 30 item_shown || fail "signed in, the item did not appear in the top bar"
  read -r ix iy iw ih <<<"$(item_box)"
  echo "signed in: item at ($ix, $iy), $iw x $ih; the stage $(shell_eval 'global.stage.width + " x " + global.stage.height')"
  # The label widens the item to the left. (The stage counts the monitor's
  # pixels, at scale 2 twice as many; the screenshot's area is given in
  # units of the scale, its picture has every pixel.)
  grab_item() {
    gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
      --method org.gnome.Shell.Screenshot.ScreenshotArea $((ix / scale - 200)) 0 $((1280 - ix / scale + 200)) $((ih / scale)) \
      false "$1" \
      >/dev/null
  }
  suffix=""; ((scale == 1)) || suffix="-x$scale"
  check_time_in_bar grab_item "tray-gnome$suffix"
  grep -q "the label" "$work/probe.out" || fail "GNOME Shell's extension got the time in the picture: $(cat "$work/probe.out")"
  # Drawn for the scale, not enlarged: the state image (14 pixels at scale 1)
  # and the label's digits (10 high) at least that many times bigger, and
  # at scale 2 the label's strokes mostly solid (an enlarged one is mostly a
  # blur: about a quarter solid against three quarters drawn at 2x).
  read -r icon label_width label_height sharp \
    <<<"$(/usr/bin/python3 "$(dirname "$0")/screen_image.py" label "$out/tray-gnome$suffix-working.png")" ||
    fail "no state image and label in the bar's picture"
  echo "the state image $icon pixels wide, the label $label_width x $label_height, $sharp% of its ink solid"
  ((icon >= 12 * scale)) || fail "the state image is $icon pixels wide at scale $scale"
  ((label_height >= 9 * scale && label_width >= 50 * scale)) ||
    fail "the label is $label_width x $label_height pixels at scale $scale"
  ((scale == 1 || sharp >= 60)) || fail "the label was enlarged, not drawn at scale $scale: $sharp% of its ink solid"
fi
echo "$check_name: PASS"
