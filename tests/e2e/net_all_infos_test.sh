#!/usr/bin/env bash
# The panel built for rfc2217://127.0.0.1:PORT, through Debian's ser2net in
# front of the simulator, in its real window under Xvfb:
# - a click on "ALL infos" makes the simulator receive exactly its status,
#   time and name requests, and the replies' labels, fields and log show what
#   the panel built for the local port shows after the same click (run first,
#   against a simulator started the same way);
# - ser2net is then killed: the panel stays up, keeps showing the replies
#   with no other window, gives up its connection, idles, still handles a
#   click, and holds no connection 2 s after a new ser2net listens on the
#   port again; closing its window ends it with 0.
# Ends with 77 when ser2net is not installed or another program holds PORT.
# Usage: net_all_infos_test.sh NET_PANEL SIMULATOR PORT LOCAL_PANEL LOCAL_PORT
set -euo pipefail
NET_PANEL=$1 TAVLO_SIM=$2 NET_PORT=$3 LOCAL_PANEL=$4 LOCAL_PORT=$5
here=$(dirname "$0")
source "$here/lib.sh"
source "$here/controls.sh"
source "$here/net.sh"
trap e2e_cleanup EXIT

skip() {
  echo "SKIP: $*"
  exit 77
}
[ -n "$(find_ser2net)" ] || skip "ser2net is not installed (scripts/setup.sh installs it)"
# Never a server of someone else's: ser2net would fail to bind, or the panel
# would talk to that program.
! tcp_port_taken "$NET_PORT" ||
  skip "another program uses TCP port $NET_PORT here (configure another with -DTAVLO_NET_TEST_PORT=N)"

# What the replies rewrite, and the log at the bottom.
shown_controls=(STATUS_BYTE PLAY_STATE TRACK_COUNT TIME_LEFT TRACK_NAME TRACK_FIELD VOLUME_FIELD MODE_FIELD MEMO)
declare -A reference

pictures_match_reference() {
  local name
  for name in "${shown_controls[@]}"; do
    [ "$(control_picture "$1" "$name")" = "${reference[$name]}" ] || return 1
  done
}

different_from_reference() {
  local name
  for name in "${shown_controls[@]}"; do
    [ "$(control_picture "$1" "$name")" = "${reference[$name]}" ] || echo "$name"
  done
}

start_x

note "reference: the panel built for $LOCAL_PORT"
TAVLO_PANEL=$LOCAL_PANEL SIM_LOG=$E2E_TMP/local-sim.log
start_sim "$LOCAL_PORT"
start_panel
win=$(main_window)
declare -A at_start
for name in TIME_LEFT TRACK_NAME TRACK_COUNT; do at_start[$name]=$(control_picture "$win" "$name"); done
all_infos_round "$win"
for name in "${shown_controls[@]}"; do reference[$name]=$(control_picture "$win" "$name"); done
# One label each reply fills in, changed: the comparison below compares replies.
for name in TIME_LEFT TRACK_NAME TRACK_COUNT; do
  [ "${reference[$name]}" != "${at_start[$name]}" ] || fail "$name shows what it showed at start after ALL infos"
done
close_panel "$win"
stop "$SIM_PID"

note "the panel built for rfc2217://127.0.0.1:$NET_PORT, through ser2net"
TAVLO_PANEL=$NET_PANEL SIM_LOG=$E2E_TMP/net-sim.log
mkdir -p "$E2E_TMP/net"
start_sim "$E2E_TMP/net/port"
start_ser2net "$E2E_TMP/net/port" "$NET_PORT"
start_panel
win=$(main_window)
title=$(xdotool getwindowname "$win")
[ "$title" = "${MAIN_TITLE}rfc2217://127.0.0.1:$NET_PORT" ] || fail "title is '$title'"
[ "$(tcp_states_of "$PANEL_PID" "$NET_PORT")" = 01 ] ||
  fail "the panel does not hold one connection to port $NET_PORT: states '$(tcp_states_of "$PANEL_PID" "$NET_PORT")'"

all_infos_round "$win"
wait_until 5 pictures_match_reference "$win" ||
  fail "through ser2net these differ from the local panel's after ALL infos: $(different_from_reference "$win" | paste -sd' ')"

note "ser2net killed"
kill_ser2net
no_connection() { [ -z "$(tcp_states_of "$PANEL_PID" "$NET_PORT")" ]; }
wait_until 10 no_connection ||
  fail "the panel still holds its connection 10 s after ser2net ended: states '$(tcp_states_of "$PANEL_PID" "$NET_PORT")'"
alive "$PANEL_PID" || fail "the panel died when ser2net ended: $(tail -5 "$E2E_TMP/panel.log")"
windows=$(xdotool search --all --onlyvisible --pid "$PANEL_PID" --name '' | paste -sd' ')
[ "$windows" = "$win" ] || fail "the panel shows the windows '$windows', expected its main window $win alone"
pictures_match_reference "$win" ||
  fail "after ser2net ended these no longer show the replies: $(different_from_reference "$win" | paste -sd' ')"

# Idle once the connection is gone: over 2 s at most 5% of one core.
hz=$(getconf CLK_TCK)
start=$(cpu_ticks "$PANEL_PID")
sleep 2
used=$(($(cpu_ticks "$PANEL_PID") - start))
((used * 100 <= 5 * 2 * hz)) || fail "the panel used $used of $((2 * hz)) clock ticks while idle after ser2net ended"

note "a new ser2net on the same port"
start_ser2net "$E2E_TMP/net/port" "$NET_PORT"
before=$(control_picture "$win" MEMO)
memo_changed() { [ "$(control_picture "$win" MEMO)" != "$before" ]; }
press "$win" GET_STAT
wait_until 10 memo_changed || fail "the transmit log did not change after a click on get STAT"
sleep 2
no_connection || fail "the panel connected again: states '$(tcp_states_of "$PANEL_PID" "$NET_PORT")'"
[ "$(sim_commands | paste -sd' ')" = "53 54 49" ] ||
  fail "the simulator received more than ALL infos' requests: $(cat "$SIM_LOG")"

close_panel "$win"
echo "PASS: ALL infos through ser2net shows what the local panel shows; with ser2net gone the panel" \
  "kept its window, used $used ticks in 2 s, handled a click and did not connect again"
