#!/usr/bin/env bash
# Real pointer clicks on the panel's controls, at their designed positions:
# the simulator must receive each command's bytes, in order, and nothing else.
# Usage: buttons_test.sh PANEL SIMULATOR DESIGNED_PORT
set -euo pipefail
TAVLO_PANEL=$1 TAVLO_SIM=$2 PORT=$3
here=$(dirname "$0")
source "$here/lib.sh"
source "$here/controls.sh"
trap e2e_cleanup EXIT

# Controls clicked, in this order, and the bytes each makes the device receive
# (hex, command then argument). The edit fields hold their designed texts:
# track "1", volume "1", mode "0". The order matters: a status reply rewrites
# the volume field and the mode check boxes, so the requests come last, and
# "continue" (mode bit 0) is checked only once the device's mode is 0.
cases=(
  "PLAY         4F"
  "PAUSE        21"
  "STOP         48"
  "ZAP          5A"
  "GO           44_01"
  "GO_AND_PLAY  45_01"
  "SET_VOL      56_01"
  "SET_START    42"
  "RESET        58"
  "SET_MODE     4D_00"
  "GET_STAT     53"
  "GET_TIME     54"
  "GET_NAME     49"
  "CONTINUE     -"
  "SET_MODE     4D_01"
  "ALL_INFOS    53,54,49"
  "ALL_INFOS    53,54,49"
  "STOP         48"
)

start_x
start_sim "$PORT"
start_panel
win=$(main_window)

expected=()
for case in "${cases[@]}"; do
  read -r control bytes <<<"$case"
  press "$win" "$control"
  [ "$bytes" = - ] && continue
  IFS=, read -ra commands <<<"$bytes"
  expected+=("${commands[@]//_/ }")
  wait_until 10 has_at_least "${#expected[@]}" ||
    fail "after $control the simulator received $(sim_command_count) of ${#expected[@]} commands:
$(cat "$SIM_LOG")"
  # Everything so far, exactly: a missing, extra or reordered byte fails here,
  # at the first control whose expectation is not met.
  actual=$(sim_commands)
  want=$(printf '%s\n' "${expected[@]}")
  [ "$actual" = "$want" ] || fail "after $control the simulator received
$actual
expected
$want
simulator log:
$(cat "$SIM_LOG")"
done

close_panel "$win"
echo "PASS: ${#cases[@]} clicks, the simulator received exactly:"
sim_commands | paste -sd' '
