#!/usr/bin/env bash
# The simulator hangs up while the panel is open: the panel must not crash,
# must not spin on the dead line (no CPU while idle), must still handle a
# click, and must still end with exit code 0 when its window is closed.
# Usage: hangup_test.sh PANEL SIMULATOR DESIGNED_PORT
set -euo pipefail
TAVLO_PANEL=$1 TAVLO_SIM=$2 PORT=$3
here=$(dirname "$0")
source "$here/lib.sh"
source "$here/controls.sh"
trap e2e_cleanup EXIT

memo_changed() { [ "$(control_picture "$win" MEMO)" != "$before" ]; }

start_x
start_sim "$PORT"
start_panel
win=$(main_window)

# The line works before the hang-up: the request reached the simulator and its
# reply reached the panel's log.
press "$win" GET_STAT
wait_until 10 has_at_least 1 || fail "the simulator got no status request: $(cat "$SIM_LOG")"
[ "$(sim_commands)" = 53 ] || fail "expected one status request: $(cat "$SIM_LOG")"
wait_until 10 log_second_line "$win" || fail "the status reply did not reach the panel's log"

# Only now, with the panel up and talking, the simulator hangs up.
kill -USR1 "$SIM_PID"
wait_exit "$SIM_PID" 15 || fail "the simulator did not hang up"
[ "$EXIT_CODE" = 0 ] && grep -qx 'sim hang up' "$SIM_LOG" ||
  fail "the simulator ended with $EXIT_CODE without hanging up: $(cat "$SIM_LOG")"
alive "$PANEL_PID" || fail "the panel died when the line hung up: $(tail -5 "$E2E_TMP/panel.log")"

# Idle after the hang-up: over 2 s it may use at most 5% of one core. A reader
# that polls the dead line in a loop uses a whole core.
hz=$(getconf CLK_TCK)
start=$(cpu_ticks "$PANEL_PID")
sleep 2
used=$(($(cpu_ticks "$PANEL_PID") - start))
((used * 100 <= 5 * 2 * hz)) || fail "the panel used $used of $((2 * hz)) clock ticks while idle after the hang-up"

# Still responsive: a click on PLAY rewrites the transmit log.
before=$(control_picture "$win" MEMO)
press "$win" PLAY
wait_until 10 memo_changed || fail "the transmit log did not change after a click on PLAY"
alive "$PANEL_PID" || fail "the panel died after a click on the dead line"

close_panel "$win"
echo "PASS: after the hang-up the panel used $used ticks in 2 s, handled a click and exited with 0"
