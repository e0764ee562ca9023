# Sourced by the scripts that run a guest program against the simulator
# (panel_on_uart_test.sh, bench/uart_bench.sh); do not run it. The simulator
# plays the device on a pseudo-terminal of its own, linked from a fresh
# temporary folder; host_end.py wires the guest's ttyS1 to it. Every wait is
# bounded, and the simulator is ended by its process id. Callers trap EXIT
# with sim_cleanup.

SIM_PID=
SIM_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-uart-sim.XXXXXX")
SIM_PORT=$SIM_DIR/port
SIM_LOG=$SIM_DIR/sim.log
UART_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# alive PID: the process exists and has not ended (a zombie has ended).
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# wait_until SECS COMMAND...: runs COMMAND every 50 ms until it succeeds;
# returns 1 once SECS seconds have passed without success.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

sim_ended() { ! alive "$SIM_PID"; }

sim_ready() { [ "$(head -n 1 "$SIM_LOG" 2>/dev/null)" = "$SIM_PORT" ]; }

# start_sim SIM [OPTION]...: the simulator, with its options, linked at
# $SIM_PORT; returns once it has said the line is ready.
start_sim() {
  local sim=$1
  shift
  "$sim" --link "$SIM_PORT" "$@" >"$SIM_LOG" 2>"$SIM_DIR/sim.err" &
  SIM_PID=$!
  wait_until 10 sim_ready || fail "the simulator did not start: $(tail -3 "$SIM_DIR/sim.err")"
}

# stop_sim: SIGTERM, a bounded wait, then SIGKILL; only our own simulator.
stop_sim() {
  [ -n "$SIM_PID" ] || return 0
  if alive "$SIM_PID"; then
    kill -TERM "$SIM_PID" 2>/dev/null || true
    if ! wait_until 5 sim_ended; then
      echo "-- the simulator (pid $SIM_PID) ignored SIGTERM; killing it" >&2
      kill -KILL "$SIM_PID" 2>/dev/null || true
    fi
  fi
  wait "$SIM_PID" 2>/dev/null || true
  SIM_PID=
}

sim_cleanup() {
  stop_sim
  rm -rf "$SIM_DIR"
}

# sim_commands: the command letters the simulator received, one per line.
sim_commands() { awk '$1 == "rx" { print $2 }' "$SIM_LOG"; }

# run_guest [host_end.py OPTION]... -- COMMAND [ARG...]: the command in the
# guest, its ttyS1 wired to the simulator; returns the guest's status.
run_guest() {
  python3 "$UART_DIR/host_end.py" --driver 8250 --data-path "$SIM_PORT" "$@"
}
