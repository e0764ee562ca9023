#!/usr/bin/env bash
# The idle figure: threads and context switches of an open TComPort on the
# test guest's 16550 (8250 driver) while nothing happens, with no line-event
# handler and with OnCTSChanged, beside a plain poll() on the same port. Not
# a test: it prints serial-bench-uart-idle's figures.
#   bench/uart_idle.sh BUILD_DIR [seconds]
set -euo pipefail
build=$(cd "${1:?usage: bench/uart_idle.sh BUILD_DIR [seconds]}" && pwd)
seconds=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
export TAVLO_GUEST_INITRAMFS=$build/tests/uart/guest/initramfs.cpio.gz
python3 "$root/tests/uart/host_end.py" --driver 8250 --timeout $((seconds * 3 + 60)) -- \
  "$build/bench/serial-bench-uart-idle" "$seconds"
