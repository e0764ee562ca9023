#!/usr/bin/env bash
# In the test guest: the simulator on a pseudo-terminal of the guest, the test
# device relaying the USB port's line to it, and the panel's test program on
# that port (panel_on_usb_test.cpp says what it checks). Two runs:
# - without --split: "ALL infos" and the unplug, the simulator sending each
#   reply in one write; here, the simulator received exactly the three
#   requests of "ALL infos", in order;
# - with --split: the split replies, the simulator sending each reply byte by
#   byte at 9600 baud, as the track player's UART would; here, it received
#   200 status and then 200 name requests. A latency in ms after it is
#   written to the FT232's latency timer (ftdi_sio's sysfs file) first, and
#   passed to the test program (TAVLO_LATENCY_MS), which checks that the
#   device received it.
# Every test function of the run passed, or the run ends with 77, ctest's
# skip here, after its SKIP lines, when one skipped.
#   panel_on_usb_test.sh SIMULATOR ftdi|acm TEST_PROGRAM [--split [LATENCY_MS]]
set -uo pipefail
grep -qw tavlo.guest=1 /proc/cmdline || { echo "refusing: not inside the test guest" >&2; exit 2; }
sim=$1
device=$2
program=$3
latency=${5:-}
if [ "${4:-}" = --split ]; then
  functions=(splitRepliesAreDecodedFromTheirFirstChunk)
  sim_options=(--byte-by-byte)
  expected="$(printf 'S %.0s' {1..200})$(printf 'I %.0s' {1..200})"
else
  functions=(allInfosDecodesStatusTimeAndName unplugWhileRunningLeavesTheWindowQuiet)
  sim_options=()
  expected="S T I "
fi
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
"$sim" --link "$dir/port" --tracks GUEST07:321.09,SECOND:60,THIRD:60 "${sim_options[@]}" >"$dir/sim.log" 2>"$dir/sim.err" &
sim_pid=$!
end_sim() {
  kill -TERM "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
}
trap end_sim EXIT
for ((i = 0; i < 200; i++)); do
  [ "$(head -n 1 "$dir/sim.log" 2>/dev/null)" = "$dir/port" ] && break
  sleep 0.05
done
[ "$(head -n 1 "$dir/sim.log" 2>/dev/null)" = "$dir/port" ] || { echo "FAIL: the simulator did not start: $(cat "$dir/sim.err")"; exit 1; }

# With a latency: set once the device is up, before the panel opens its port.
set_latency() {
  if [ -n "$latency" ]; then
    echo "$latency" >"/sys/bus/usb-serial/devices/$(basename "$TAVLO_USB_PORT")/latency_timer" || exit 1
    echo "latency timer: $latency ms written to ftdi_sio's sysfs file"
  fi
  TAVLO_LATENCY_MS=$latency exec "$@"
}
export -f set_latency
export latency
"$here/../usb_device/with_device.sh" "$device" --relay "$dir/port" -- bash -c 'set_latency "$@"' bash \
  "$program" "${functions[@]}" 2>&1 | tee "$dir/test.out"
status=${PIPESTATUS[0]}
end_sim
trap - EXIT
[ "$status" = 0 ] || { echo "FAIL: the panel's test on $device ended with status $status"; exit 1; }
commands=$(sed -n 's/^rx \([A-Z]\) .*/\1/p' "$dir/sim.log" | tr '\n' ' ')
[ "$commands" = "$expected" ] || { echo "FAIL: the simulator received '$commands', not '$expected'"; exit 1; }
totals=$(grep -m 1 '^Totals:' "$dir/test.out")
[[ $totals =~ ^Totals:\ ([0-9]+)\ passed,\ [0-9]+\ failed,\ ([0-9]+)\ skipped ]] || { echo "FAIL: no totals from the panel's test"; exit 1; }
passed=${BASH_REMATCH[1]}
skipped=${BASH_REMATCH[2]}
if [ "$skipped" -gt 0 ]; then
  grep '^SKIP' "$dir/test.out"
  echo "SKIPPED: $skipped test function(s) of the panel on $device"
  exit 77
fi
# Qt Test counts initTestCase and cleanupTestCase among the passed functions.
[ "$passed" = $((${#functions[@]} + 2)) ] || { echo "FAIL: $passed passed, not the ${#functions[@]} test functions asked for and the two of Qt Test"; exit 1; }
echo "PASS: the panel on $device: ${functions[*]}; the simulator received the requests in order"
