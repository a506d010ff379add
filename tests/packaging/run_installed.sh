#!/usr/bin/env bash
# Starts an installed vantro inside a private session (with_session.sh), waits
# until its panel window exists, clicks "Open at Login" in its tray menu (over
# D-Bus, as a tray host does), then stops it with SIGTERM. Prints what it saw
# as key=value lines: window, exe (the process's /proc/PID/exe), login_item
# (where the written autostart entry was copied), status.
#   with_session.sh run_installed.sh EXECUTABLE COPY_OF_THE_LOGIN_ITEM APP_ID
set -uo pipefail
executable=$1
login_copy=$2
app_id=$3

"$executable" 2>"$VANTRO_SESSION_ROOT/vantro.stderr" &
pid=$!

# The panel window: an InputOutput window of this process titled "Vantro"
# (GTK also makes input-only helper windows).
panel_window() {
  local id
  for id in $(xdotool search --name '^Vantro$' 2>/dev/null); do
    [[ $(xdotool getwindowpid "$id" 2>/dev/null) == "$pid" ]] || continue
    xwininfo -id "$id" 2>/dev/null | grep -q 'Class: InputOutput' && { echo "$id"; return; }
  done
}

window=""
exe=""
for _ in $(seq 1 120); do  # up to 30 s
  kill -0 "$pid" 2>/dev/null || break
  [[ -z $exe ]] && exe=$(readlink "/proc/$pid/exe")
  window=$(panel_window)
  [[ -n $window ]] && break
  sleep 0.25
done
echo "window=$window"
echo "exe=$exe"

# The tray item's menu: the entry labelled "Open at Login", clicked.
item="org.kde.StatusNotifierItem-$pid-1"
call() { timeout 10 gdbus call --session --dest "$item" "$@" 2>/dev/null; }
menu_path() {
  call --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem Menu | sed -n "s/.*objectpath '\\([^']*\\)'.*/\\1/p"
}
entry_id() {  # entry_id MENU_PATH LABEL
  call --object-path "$1" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' |
    grep -o "([0-9]*, {[^}]*'label': <'$2'>" | grep -o '^([0-9]*' | tr -d '('
}
menu=""
entry=""
for _ in $(seq 1 40); do  # up to 10 s: the item may be exported after the window
  [[ -n $window ]] || break
  menu=$(menu_path)
  [[ -n $menu ]] && entry=$(entry_id "$menu" "Open at Login")
  [[ -n $entry ]] && break
  sleep 0.25
done
login_item="${XDG_CONFIG_HOME:-$HOME/.config}/autostart/$app_id.desktop"
if [[ -n $entry ]]; then
  call --object-path "$menu" --method com.canonical.dbusmenu.Event -- "$entry" clicked '<int32 0>' 0 >/dev/null
  for _ in $(seq 1 20); do  # up to 5 s
    [[ -f $login_item ]] && cp "$login_item" "$login_copy" && echo "login_item=$login_copy" && break
    sleep 0.25
  done
fi
echo "menu=$menu entry=$entry"

kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 40); do  # up to 10 s
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  echo "status=still running after SIGTERM"
else
  wait "$pid"
  echo "status=$?"
fi
echo "--- stderr"
cat "$VANTRO_SESSION_ROOT/vantro.stderr"
