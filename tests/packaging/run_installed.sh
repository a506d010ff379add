#!/usr/bin/env bash
# Starts an installed vantro inside a private session (with_session.sh), waits
# until its panel window exists, then stops it with SIGTERM. Prints what it
# saw as key=value lines: window, exe (the process's /proc/PID/exe), status.
#   with_session.sh run_installed.sh EXECUTABLE
set -uo pipefail
executable=$1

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
