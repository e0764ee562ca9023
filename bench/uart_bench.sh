#!/usr/bin/env bash
# The 9600-baud figure: a status request to its decoded reply over the test
# guest's 16550 (8250 driver), the simulator playing the device on the host
# end of the wire. Not a test: it prints serial-bench-uart's figures.
#   bench/uart_bench.sh BUILD_DIR [requests] [simulator option]...
# e.g. bench/uart_bench.sh build/release 200, or ... 200 --no-pacing to let
# the simulator answer at once instead of at its own 9600 baud.
set -euo pipefail
build=$(cd "${1:?usage: bench/uart_bench.sh BUILD_DIR [requests] [simulator option]...}" && pwd)
requests=${2:-200}
shift $(($# > 1 ? 2 : 1))
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/uart/panel/sim_wire.sh
source "$root/tests/uart/panel/sim_wire.sh"
trap sim_cleanup EXIT

# The guest of this build (vm.sh would look in build/test).
export TAVLO_GUEST_INITRAMFS=$build/tests/uart/guest/initramfs.cpio.gz
start_sim "$build/tools/tavlo-device-sim" "$@"
# Paced, the simulator sends each reply as the device's own UART would, at
# 9600 baud; QEMU passes bytes from the host end into the guest's FIFO at once.
echo "-- $(grep -m 1 '^sim ready' "$SIM_LOG")"
run_guest --timeout 600 -- "$build/bench/serial-bench-uart" "$requests"
