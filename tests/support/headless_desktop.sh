#!/usr/bin/env bash
# Inside a private session (with_session.sh): a window manager, Xfce's panel
# with its tray, then the app; saves a screenshot of the desktop.
set -euo pipefail
build=${VANTRO_BUILD:?}
out=${VANTRO_OUT:?}
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
# shellcheck source=tray_desktops.sh
source "$(dirname "$0")/tray_desktops.sh"
start_xfce_desktop "$out/desktop-logs" || echo "The tray host did not start; the app runs without a tray." >&2
"$build/vantro" & app=$!
pids+=($app)
# Open the panel by clicking the tray item once the host shows it.
for _ in $(seq 40); do
  if position=$(tray_item_position "$out/desktop-logs"); then
    read -r x y <<<"$position"
    xdotool mousemove "$x" "$y" click 1
    sleep 2
    break
  fi
  sleep 0.25
done
import -window root "$out/run-screenshot.png"
echo "Screenshot of the desktop: $out/run-screenshot.png"
if [[ "${VANTRO_RUN_SECONDS:-0}" != 0 ]]; then
  sleep "$VANTRO_RUN_SECONDS"
else
  echo "Vantro is running on a private display (Ctrl-C to stop)."
  wait $app
fi
