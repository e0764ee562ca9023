# Shared by the end-to-end tests and scripts/run.sh (source it, do not run it).
# Starts an X server of our own (Xvfb, plus openbox so that title bars, stacking
# and close requests are real), the device simulator and the panel; every wait
# is bounded. Every process started here is recorded by pid and ended, newest
# first, by e2e_cleanup, which the caller traps on EXIT.

E2E_PIDS=()
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-e2e.XXXXXX")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

note() { echo "-- $*"; }

# Milliseconds since the epoch, without starting a process.
now_ms() {
  local t=${EPOCHREALTIME/[.,]/}
  echo $((t / 1000))
}

# wait_until SECS COMMAND...: runs COMMAND every 50 ms until it succeeds;
# returns 1 once SECS seconds have passed without success.
wait_until() {
  local deadline=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    (($(now_ms) < deadline)) || return 1
    sleep 0.05
  done
}

# alive PID: the process exists and has not ended (a zombie has ended).
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

ended() { ! alive "$1"; }

# wait_exit PID SECS: waits for our child PID to end and sets EXIT_CODE to its
# exit code; returns 1 if it is still running after SECS seconds. (Not in a
# command substitution: only this shell can collect its child's code.)
wait_exit() {
  wait_until "$2" ended "$1" || return 1
  EXIT_CODE=0
  wait "$1" || EXIT_CODE=$?
}

track() { E2E_PIDS+=("$1"); }

# cpu_ticks PID: CPU time (user + system) the process has used, in clock ticks.
cpu_ticks() {
  local stat fields
  stat=$(cat "/proc/$1/stat")
  stat=${stat##*) }
  read -r -a fields <<<"$stat"
  # Fields after the command name start at "state" (field 3): utime is 14, stime 15.
  echo $((fields[11] + fields[12]))
}

# stop PID: SIGTERM, a bounded wait, then SIGKILL. Only for our own children.
stop() {
  local pid=$1
  alive "$pid" || { wait "$pid" 2>/dev/null || true; return 0; }
  kill -CONT "$pid" 2>/dev/null || true  # a paused process acts on SIGTERM only once resumed
  kill -TERM "$pid" 2>/dev/null || true
  if ! wait_until 5 ended "$pid"; then
    echo "-- pid $pid ignored SIGTERM; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
    wait_until 5 ended "$pid" || true
  fi
  wait "$pid" 2>/dev/null || true
}

e2e_cleanup() {
  local i
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    stop "${E2E_PIDS[i]}"
  done
  E2E_PIDS=()
  rm -rf "$E2E_TMP"
}

# --- the X server ------------------------------------------------------------

wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# start_x: Xvfb on a display number it picks itself (-displayfd, so parallel
# runs never collide), then openbox. Exports DISPLAY.
start_x() {
  start_xvfb
  openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
  track $!
  wait_until 15 wm_ready || fail "openbox did not start: $(tail -3 "$E2E_TMP/openbox.log")"
}

# start_xvfb: the X server alone, as start_x starts it. Exports DISPLAY.
start_xvfb() {
  local display_file=$E2E_TMP/display
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$display_file" >"$E2E_TMP/xvfb.log" 2>&1 &
  track $!
  wait_until 15 grep -qx '[0-9][0-9]*' "$display_file" ||
    fail "Xvfb did not start: $(tail -3 "$E2E_TMP/xvfb.log")"
  export DISPLAY=":$(cat "$display_file")"
  unset WAYLAND_DISPLAY XAUTHORITY
}

# --- the simulator -----------------------------------------------------------

# The designed port must be a path of ours, never a device: refuse anything
# under /dev, and anything already there that is not a link to a
# pseudo-terminal (a simulator's link, perhaps stale).
check_port() {
  local port=$1
  case $port in
    /dev/* | /dev) fail "refusing to use the device $port" ;;
    /*) ;;
    *) fail "the designed port '$port' is not an absolute path" ;;
  esac
  if [ -e "$port" ] || [ -L "$port" ]; then
    [ -L "$port" ] && [[ $(readlink "$port") == /dev/pts/* ]] ||
      fail "$port exists and is not a simulator's link; refusing to touch it"
  fi
}

# start_sim PORT [OPTION...]: starts the simulator with its link at PORT and
# waits for its first line (the path), which it prints once it is ready.
# Sets SIM_PID; its log goes to SIM_LOG (default: a temporary file).
start_sim() {
  local port=$1
  shift
  check_port "$port"
  mkdir -p "$(dirname "$port")"
  SIM_LOG=${SIM_LOG:-$E2E_TMP/sim.log}
  "$TAVLO_SIM" --link "$port" "$@" >"$SIM_LOG" 2>"$E2E_TMP/sim.err" &
  SIM_PID=$!
  track "$SIM_PID"
  wait_until 10 sim_ready "$port" ||
    fail "simulator did not start: $(cat "$E2E_TMP/sim.err")"
}

sim_ready() { [ "$(head -n 1 "$SIM_LOG")" = "$1" ] && [ -L "$1" ]; }

# The commands the simulator received, one line each as their bytes in hex:
# "rx D (44) 01 go to track 1" becomes "44 01".
sim_commands() {
  sed -nE 's/^rx .* \(([0-9A-F]{2})\)( ([0-9A-F]{2}))? .*/\1\2/p' "$SIM_LOG"
}

sim_command_count() { sim_commands | wc -l; }

has_at_least() { (($(sim_command_count) >= $1)); }

# --- the panel ---------------------------------------------------------------

# start_panel: starts the program (it takes no arguments; it picks X11 itself
# where an X server answers). Sets PANEL_PID.
start_panel() {
  "$TAVLO_PANEL" >"$E2E_TMP/panel.log" 2>&1 &
  PANEL_PID=$!
  track "$PANEL_PID"
}

# find_window SECS NAME_REGEX: prints the id of the panel's visible window
# whose title matches, waiting for it at most SECS seconds.
find_window() {
  local id left deadline=$((SECONDS + $1))
  # xdotool's search ends with an X error, and finds nothing, when a window
  # goes away while it looks (the error box closing, say): ask again until
  # the bound.
  while :; do
    left=$((deadline - SECONDS))
    ((left > 0)) || return 1
    id=$(timeout "$left" xdotool search --sync --all --onlyvisible --pid "$PANEL_PID" --name "$2" 2>/dev/null | head -n 1) || true
    [ -z "$id" ] || break
    sleep 0.1
  done
  echo "$id"
}

# The main window's title starts with this; the port name follows.
MAIN_TITLE="Tavlo PC Link Orvandel "

main_window() {
  find_window 20 "^$MAIN_TITLE" ||
    fail "no panel window within 20 s; panel output: $(tail -5 "$E2E_TMP/panel.log")"
}

# click WINDOW X Y: a real pointer click, at X,Y inside WINDOW's client area.
# (No --sync: it waits for the pointer to move, forever when it is there already.)
click() {
  timeout 10 xdotool mousemove --window "$1" "$2" "$3" click 1 ||
    fail "xdotool could not click at $2,$3"
}

# close_window WINDOW: asks the window manager to close it (_NET_CLOSE_WINDOW;
# openbox sends the window WM_DELETE_WINDOW, as its close box does).
close_window() { timeout 10 wmctrl -i -c "$1" || fail "wmctrl could not close $1"; }

# close_panel WINDOW: closes the main window and checks the program ends with 0.
close_panel() {
  close_window "$1"
  wait_exit "$PANEL_PID" 15 || fail "the panel is still running 15 s after its window was closed"
  [ "$EXIT_CODE" = 0 ] || fail "the panel exited with code $EXIT_CODE; output: $(tail -5 "$E2E_TMP/panel.log")"
}
