#!/usr/bin/env bash
# Runs a command in the test guest with one of the test devices plugged into
# dummy_hcd, and ends the device after it, by its process id.
#   with_device.sh ftdi|acm [--relay PATH] -- COMMAND [ARG...]
# The command finds the device's port and its control socket in
# TAVLO_USB_PORT and TAVLO_USB_CONTROL (TAVLO_USB_DRIVER names the device).
# With --relay the device relays its line to PATH (serial_gadget.py).
# Exits with the command's status, or 125 when the device did not come up.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
grep -qw tavlo.guest=1 /proc/cmdline || { echo "refusing: not inside the test guest" >&2; exit 2; }
kind=${1:?ftdi or acm}
shift
relay=()
if [ "${1:-}" = "--relay" ]; then
  relay=(--relay "${2:?a path}")
  shift 2
fi
[ "${1:-}" = "--" ] || { echo "usage: with_device.sh ftdi|acm [--relay PATH] -- COMMAND [ARG...]" >&2; exit 125; }
shift
case $kind in
  ftdi) port=/dev/ttyUSB0 ;;
  acm) port=/dev/ttyACM0 ;;
  *) echo "with_device.sh: no device $kind" >&2; exit 125 ;;
esac

mkdir -p /dev/gadget
mountpoint -q /dev/gadget || mount -t gadgetfs gadgetfs /dev/gadget || exit 125
control=/tmp/usb-device.sock
log=/tmp/usb-device.log
# Real-time, so that ep0 is served before the host's next request: gadgetfs
# completes an OUT request's data stage without waiting for the device, and
# a SETUP that comes before the device has read the last one drops it.
PYTHONDONTWRITEBYTECODE=1 chrt -f 10 /usr/bin/python3 "$here/${kind}_device.py" "$control" "${relay[@]}" >"$log" 2>&1 &
device=$!
end_device() {
  kill -TERM "$device" 2>/dev/null
  wait "$device" 2>/dev/null
}
trap end_device EXIT

# Enumerated, bound by the driver and configured, within a bound.
for ((i = 0; i < 300; i++)); do
  [ -c "$port" ] && [ -S "$control" ] && break
  kill -0 "$device" 2>/dev/null || break
  sleep 0.1
done
if ! [ -c "$port" ] || ! [ -S "$control" ]; then
  echo "with_device.sh: the $kind device did not come up as $port within 30 s" >&2
  sed 's/^/device: /' "$log" >&2
  exit 125
fi

TAVLO_USB_PORT=$port TAVLO_USB_CONTROL=$control TAVLO_USB_DRIVER=$kind "$@"
status=$?
if [ "$status" != 0 ] && [ -s "$log" ]; then sed 's/^/device: /' "$log" >&2; fi
exit "$status"
