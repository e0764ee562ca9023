#!/usr/bin/env bash
# The panel built for COM2 in the test guest, against the simulator on the
# host end of the wire (panel_on_uart_test.cpp says what it checks there).
# Here, on the host: the simulator received exactly the three requests of
# "ALL infos", in order, and nothing else.
#   panel_on_uart_test.sh SIMULATOR TEST_PROGRAM
set -euo pipefail
sim=$1
program=$2
# shellcheck source=tests/uart/panel/sim_wire.sh
source "$(dirname "$0")/sim_wire.sh"
trap sim_cleanup EXIT

# The test's expected texts come from this track list.
start_sim "$sim" --tracks GUEST07:321.09,SECOND:60,THIRD:60
status=0
run_guest --timeout 480 --env QT_QPA_PLATFORM=offscreen --env QTEST_DISABLE_STACK_DUMP=1 -- "$program" || status=$?
stop_sim
[ "$status" = 0 ] || fail "the panel's test in the guest ended with status $status"

commands=$(sim_commands | tr '\n' ' ')
[ "$commands" = "S T I " ] || fail "the simulator received '$commands', not 'S T I ': $(cat "$SIM_LOG")"
echo "PASS: the panel on COM2 in the guest; the simulator received S, T, I"
