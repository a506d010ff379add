# Sourced by the desktop checks after check_steps.sh: the substitute service
# with a signed-in session already in the keyring (working_session.py), its
# commands, and the running time as the bar shows it — the picture the host
# received compared with the renderer's (tray_picture_probe) and the bar's
# pixels at the item.
# Needs VANTRO_BUILD_DIR, VANTRO_SOURCE_DIR and VANTRO_SERVICE_PORT, and a
# Secret Service on the session bus.

# start_working_service: before the app starts, so that it comes up signed in.
start_working_service() {
  coproc SERVICE { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/working_session.py" 2>"$work/service.log"; }
  pids+=("$SERVICE_PID")
  local reply=""
  read -r -t 60 reply <&"${SERVICE[0]}" || true
  [[ $reply == ready ]] || fail "the substitute service did not start"
}

# start_signed_in_app: the service, then the app ($binary), which comes up
# signed in; sets `app`.
start_signed_in_app() {
  start_working_service
  "$binary" >"$work/vantro.log" 2>&1 & pids+=($!)
  app=${pids[-1]}
}

service() {  # service COMMAND...: one command of working_session.py
  local reply=""
  echo "$*" >&"${SERVICE[1]}"
  read -r -t 90 reply <&"${SERVICE[0]}" || true
  [[ $reply == ok ]] || fail "the service could not $*: ${reply:-no answer}"
}

# The item's picture is the renderer's for the time its tooltip shows (or the
# clocked-out image); prints what it compared.
picture_is_renderers() { "$PROBE" check 2>"$work/probe.err" >"$work/probe.out"; }
shown_time() { grep -o 'the time .*' "$work/probe.out" 2>/dev/null | sed 's/^the time //'; }

differ() {  # differ A B: the two images have at least 20 different pixels
  local count
  count=$(compare -metric AE "$1" "$2" null: 2>&1 >/dev/null | cut -d' ' -f1) || true
  [[ ${count%.*} =~ ^[0-9]+$ ]] && ((${count%.*} >= 20))
}

# check_time_in_bar GRAB NAME: signed in, clocked out, then working and on a
# break; GRAB FILE must write the bar's pixels at the item to FILE. Leaves
# NAME-working.png and NAME-break.png (the grabs) in $out.
check_time_in_bar() {
  local grab=$1 name=$2 first
  wait_until 30 picture_is_renderers || fail "clocked out, the item's picture is not the renderer's: $(cat "$work/probe.err")"
  [[ -z $(shown_time) ]] || fail "a time is shown while clocked out: $(shown_time)"
  "$grab" "$work/out.png"

  # Clocked in 1 h 1 min 40 s ago: "1:01" (or "1:02" on a slow machine; the
  # label's seconds after them). The punch's own answer carries the clock set
  # back, so the time is right once the app has heard the service again.
  service clock-in $((3600 + 100))
  has_time() { picture_is_renderers && [[ $(shown_time) =~ ^1:0[12] ]]; }
  wait_until 30 has_time ||
    fail "working, the item's picture is not the renderer's for 1:01: $(cat "$work/probe.err" "$work/probe.out")"
  first=$(shown_time)
  "$grab" "$work/working-a.png"
  differ "$work/out.png" "$work/working-a.png" || fail "the bar looks the same clocked out and working"
  echo "working: the picture shows $first"
  # A minute on by the service's clock, which the app hears of at once.
  service advance 60
  next_minute() {  # the minute moved on ("1:02" and "1:02:13" alike)
    picture_is_renderers && [[ $(shown_time) =~ ^1:0[23] && $(shown_time | cut -c1-4) != "${first:0:4}" ]]
  }
  wait_until 30 next_minute || fail "the time shown stayed $first"
  # The host redraws on its own time.
  moved() { "$grab" "$work/working-b.png" && differ "$work/working-a.png" "$work/working-b.png"; }
  wait_until 10 moved || fail "the bar's pixels did not change from $first to $(shown_time)"
  echo "working: the picture turned to $(shown_time)"
  cp "$work/working-b.png" "$out/$name-working.png"

  # A break begun seven minutes ago, from another device.
  service break 420
  on_break() { picture_is_renderers && [[ $(shown_time) =~ ^☕\ 0:0[78] ]]; }
  wait_until 40 on_break || fail "on a break, the item's picture is not the renderer's: $(cat "$work/probe.err")"
  broke() { "$grab" "$work/break.png" && differ "$work/working-b.png" "$work/break.png"; }
  wait_until 10 broke || fail "the bar looks the same working and on a break"
  echo "on a break: the picture shows $(shown_time)"
  cp "$work/break.png" "$out/$name-break.png"
}
