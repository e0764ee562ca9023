#!/usr/bin/env bash
# Installs what is missing, builds, and shows the panel working against the
# device simulator on a pseudo-terminal; it never opens a real serial device.
# With a display: the window opens there; closing it ends the panel, then the
# simulator. Without one: the panel runs under Xvfb, "ALL infos" and a few
# buttons are pressed for you, and a screenshot is saved.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh

# The demo's panel is designed for the simulator's link, never for a device.
demo=$root/build/demo
port=$demo/sim/port
cmake -S . -B "$demo" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_PORT="$port"
cmake --build "$demo" -j "$(nproc)" --target tavlo-pc-link tavlo-device-sim

TAVLO_PANEL=$demo/panel/tavlo-pc-link
TAVLO_SIM=$demo/tools/tavlo-device-sim
SIM_LOG=$demo/sim.log
source tests/e2e/lib.sh
source tests/e2e/controls.sh
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM

start_sim "$port"
echo "Simulator ready on $port; it logs every command it receives to $SIM_LOG"
echo "Watch it while you click, in another terminal: tail -f $SIM_LOG"

# A desktop: an X server that answers, or a Wayland session (the panel
# prefers X11 and falls back to Wayland by itself).
if { [ -n "${DISPLAY:-}" ] && timeout 5 xprop -root >/dev/null 2>&1; } || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening the panel on your desktop; close its window to end the demo."
  start_panel
  # The operator decides how long this lasts; the panel ends when its window closes.
  wait "$PANEL_PID" || echo "The panel ended with code $?"
  stop "$SIM_PID"
  echo "Simulator log:"
  cat "$SIM_LOG"
  exit 0
fi

echo "No display: running the panel under Xvfb."
start_x
start_panel
win=$(main_window)

# Something to look at: play, next track, then "ALL infos" (status, time, name).
press "$win" PLAY
press "$win" ZAP
wait_until 10 has_at_least 2 || fail "the simulator did not get PLAY and ZAP: $(cat "$SIM_LOG")"
press "$win" ALL_INFOS
round_done() { [ "$(sim_commands | tail -n 3 | paste -sd' ')" = "53 54 49" ]; }
wait_until 10 round_done || fail "no S, T, I round in the simulator's log: $(cat "$SIM_LOG")"

# The name reply has been shown once the log at the bottom has its second
# line (the panel writes "Tx>>:49" first, then the reply's "Rx<<:" line).
wait_until 10 log_second_line "$win" || fail "the panel did not show the name reply"

# The window with its title bar, as in the README.
shot=$demo/tavlo-pc-link.png
import -frame -window "$win" "$shot"
echo
echo "Screenshot: $shot"
echo "Simulator log ($SIM_LOG):"
cat "$SIM_LOG"
