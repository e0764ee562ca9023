#!/usr/bin/env bash
# In the test guest: the simulator on a pseudo-terminal of the guest, the test
# device relaying the USB port's line to it, and the panel's test program on
# that port (panel_on_usb_test.cpp says what it checks). Then, here: the
# simulator received exactly the three requests of "ALL infos", then 200
# status and 200 name requests, in order; every test function passed, or the
# run ends with 77, ctest's skip here, after its SKIP lines, when one skipped.
#   panel_on_usb_test.sh SIMULATOR ftdi|acm TEST_PROGRAM
set -uo pipefail
grep -qw tavlo.guest=1 /proc/cmdline || { echo "refusing: not inside the test guest" >&2; exit 2; }
sim=$1
device=$2
program=$3
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
"$sim" --link "$dir/port" --tracks GUEST07:321.09,SECOND:60,THIRD:60 >"$dir/sim.log" 2>"$dir/sim.err" &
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

"$here/../usb_device/with_device.sh" "$device" --relay "$dir/port" -- "$program" 2>&1 | tee "$dir/test.out"
status=${PIPESTATUS[0]}
end_sim
trap - EXIT
[ "$status" = 0 ] || { echo "FAIL: the panel's test on $device ended with status $status"; exit 1; }
commands=$(sed -n 's/^rx \([A-Z]\) .*/\1/p' "$dir/sim.log" | tr '\n' ' ')
expected="S T I $(printf 'S %.0s' {1..200})$(printf 'I %.0s' {1..200})"
[ "$commands" = "$expected" ] || { echo "FAIL: the simulator received '$commands', not '$expected'"; exit 1; }
totals=$(grep -m 1 '^Totals:' "$dir/test.out")
[[ $totals =~ ^Totals:\ ([0-9]+)\ passed,\ [0-9]+\ failed,\ ([0-9]+)\ skipped ]] || { echo "FAIL: no totals from the panel's test"; exit 1; }
passed=${BASH_REMATCH[1]}
skipped=${BASH_REMATCH[2]}
# Qt Test counts initTestCase and cleanupTestCase among the passed functions.
functions=$("$program" -functions | grep -c '()$')
if [ "$skipped" -gt 0 ]; then
  grep '^SKIP' "$dir/test.out"
  echo "SKIPPED: $skipped test function(s) of the panel on $device"
  exit 77
fi
[ "$passed" = $((functions + 2)) ] || { echo "FAIL: $passed of $functions test functions and the two of Qt Test passed"; exit 1; }
echo "PASS: the panel on $device, all $functions test functions; the simulator received S, T, I, then the status and name requests"
