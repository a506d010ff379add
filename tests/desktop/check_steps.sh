# Sourced by the desktop checks: a scratch folder whose logs a failure shows,
# the processes to stop at the end, waiting for a condition, and failing.
# The caller sets `check_name` first, may define `before_failing` (run by
# fail, for example to keep screenshots) and appends to `pids`.
work=${work:-$(mktemp -d)}
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$check_name: FAIL: $*" >&2
  if declare -F before_failing >/dev/null; then before_failing; fi
  for log in "$work"/*.log; do
    [[ -s $log ]] && { echo "--- $(basename "$log") (last lines)" >&2; tail -n 15 "$log" >&2; }
  done
  exit 1
}
wait_until() {  # wait_until SECONDS COMMAND...
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}
near() { (($1 - $2 <= 3 && $2 - $1 <= 3)); }  # near A B: within 3 pixels
# A second launch must exit 0 and leave the first one's panel shown, which
# the caller's command checks.
launch_again() {  # launch_again BINARY SECONDS PANEL_SHOWN_COMMAND...
  local binary=$1 seconds=$2 status=0
  shift 2
  timeout 30 "$binary" >"$work/second.log" 2>&1 || status=$?
  ((status == 0)) || fail "the second launch exited with $status"
  wait_until "$seconds" "$@" || fail "the second launch did not show the first one's panel"
}
# The app's item registers under its connection's unique name, the owner of
# its org.kde.StatusNotifierItem-PID-1 ($app: the app's process id); empty
# while there is none.
item_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner "org.kde.StatusNotifierItem-$app-1" 2>/dev/null |
    grep -o "':[0-9.]*'" | tr -d "'"
}
# mutter (alone or inside GNOME Shell) writes the Xwayland display it starts
# to its log, and that display's X authority into the runtime folder.
xwayland_display() { grep -o 'Using public X11 display :[0-9]*' "$1" | grep -o ':[0-9]*' | head -1; }  # LOG
xwayland_authority() { compgen -G "$XDG_RUNTIME_DIR/.mutter-Xwaylandauth.*" | head -1; }
