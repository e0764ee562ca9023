#!/usr/bin/env bash
# The real program on a Wayland desktop (weston with Xwayland, see weston.sh).
# With both displays reachable it must be an X11 client (through Xwayland),
# whose window asks to stay on top at a fixed size; with Wayland alone it must still come
# up, as a Wayland client asking for the fixed size. In both a real click
# through the compositor reaches the simulator.
# Usage: wayland_test.sh PANEL SIMULATOR DESIGNED_PORT [SCREENSHOT_DIR]
set -euo pipefail
TAVLO_PANEL=$1 TAVLO_SIM=$2 PORT=$3 SHOTS=${4:-}
here=$(dirname "$0")
source "$here/lib.sh"
source "$here/controls.sh"
source "$here/weston.sh"
trap e2e_cleanup EXIT

command -v weston >/dev/null && command -v Xwayland >/dev/null ||
  fail "weston and Xwayland are needed (scripts/setup.sh installs them)"

start_xvfb
start_weston
start_sim "$PORT"

# The panel's client area shows on the compositor's output at its designed size.
area_shown() {
  local area
  area=$(panel_area) || return 1
  read -r AREA_LEFT AREA_TOP AREA_WIDTH AREA_HEIGHT <<<"$area"
  [ "$AREA_WIDTH"x"$AREA_HEIGHT" = 451x275 ]
}

# press_on_output NAME: a click on the control, through the compositor.
press_on_output() {
  local x y
  read -r x y <<<"$(centre "$1")"
  click_screen $((AREA_LEFT + x)) $((AREA_TOP + y))
}

last_command_is() { [ "$(sim_commands | tail -n 1)" = "$1" ]; }

save_shot() { [ -z "$SHOTS" ] || import -window root "$SHOTS/$1"; }

panel_windows_on_xwayland() {
  DISPLAY=$XWAYLAND_DISPLAY timeout 5 xdotool search --pid "$PANEL_PID" --name . 2>/dev/null || true
}

# libwayland logs each message the program sends (WAYLAND_DEBUG=client):
# "[stamp]  -> xdg_toplevel@20.set_min_size(...)" up to 1.22, from 1.23 with
# the queue's name and '#': "[stamp] {Default Queue}  -> xdg_toplevel#20...".
wayland_requests() { grep -E '^\[ *[0-9.]+\] +(\{[^}]*\} +)?-> ' "$E2E_TMP/panel.log" || true; }

note "both displays: the panel must choose X11"
# Weston's X window manager keeps only the fullscreen and maximised states of
# a window (it rewrites _NET_WM_STATE when it maps it), so the window is
# looked at as the panel presents it, while weston is held still; Xwayland
# serves its clients meanwhile.
wait_until 20 xwayland_answers || fail "Xwayland did not answer on $XWAYLAND_DISPLAY: $(tail -5 "$E2E_TMP/weston.log")"
pause_weston
start_panel_on_weston "$XWAYLAND_DISPLAY"
# The main window is the one with the fixed size hints (Qt's leader window has the same title).
x11_main_window() {
  local id
  for id in $(DISPLAY=$XWAYLAND_DISPLAY timeout 5 xdotool search --pid "$PANEL_PID" --name "^$MAIN_TITLE" 2>/dev/null); do
    DISPLAY=$XWAYLAND_DISPLAY timeout 5 xprop -id "$id" WM_NORMAL_HINTS | grep -q 'maximum size' && WIN=$id && return 0
  done
  return 1
}
chosen() { [ -n "$(wayland_requests)" ] || x11_main_window; }
wait_until 20 chosen || fail "no panel window on Xwayland within 20 s; panel output: $(tail -5 "$E2E_TMP/panel.log")"
[ -z "$(wayland_requests)" ] ||
  fail "with an X server at hand the panel chose Wayland: $(wayland_requests | head -3)"
state=$(DISPLAY=$XWAYLAND_DISPLAY timeout 5 xprop -id "$WIN" _NET_WM_STATE)
grep -qw _NET_WM_STATE_ABOVE <<<"$state" || fail "the X11 window does not ask to stay on top: $state"
hints=$(DISPLAY=$XWAYLAND_DISPLAY timeout 5 xprop -id "$WIN" WM_NORMAL_HINTS)
grep -q 'minimum size: 451 by 275' <<<"$hints" && grep -q 'maximum size: 451 by 275' <<<"$hints" ||
  fail "on Xwayland the minimum and maximum size are not both 451 by 275: $hints"
resume_weston
wait_until 20 area_shown || fail "the X11 window did not show on weston's output at 451 x 275"
# It places itself centred on the screen (weston's output); weston's
# frame, which the panel cannot know before it is first mapped, shifts it by
# at most the frame's border and title bar.
dx=$((AREA_LEFT + AREA_WIDTH / 2 - WESTON_WIDTH / 2)) dy=$((AREA_TOP + AREA_HEIGHT / 2 - WESTON_HEIGHT / 2))
((dx * dx <= 40 * 40 && dy * dy <= 40 * 40)) ||
  fail "the X11 window is not centred on weston's output: its client area is at $AREA_LEFT,$AREA_TOP"
note "after weston's window manager mapped it: $(DISPLAY=$XWAYLAND_DISPLAY timeout 5 xprop -id "$WIN" _NET_WM_STATE)"
press_on_output PLAY
wait_until 10 last_command_is 4F || fail "a click on PLAY did not reach the simulator: $(cat "$SIM_LOG")"
save_shot weston-xwayland.png
stop "$PANEL_PID"
gone() { ! panel_area >/dev/null; }
wait_until 10 gone || fail "the window stayed on the output after the panel ended"

note "Wayland alone: the panel must still open its window"
start_panel_on_weston ""
wait_until 20 area_shown || fail "no 451 x 275 panel on weston's output; panel output: $(grep -v '^\[' "$E2E_TMP/panel.log" | tail -5)"
requests=$(wayland_requests)
grep -Eq 'xdg_toplevel[@#][0-9]+\.set_min_size\(451, 275\)' <<<"$requests" &&
  grep -Eq 'xdg_toplevel[@#][0-9]+\.set_max_size\(451, 275\)' <<<"$requests" ||
  fail "the Wayland window does not ask for a fixed 451 x 275: $(grep -E 'set_(min|max)_size' <<<"$requests")"
[ -z "$(panel_windows_on_xwayland)" ] || fail "with Wayland alone the panel still has windows on Xwayland"
press_on_output ZAP
wait_until 10 last_command_is 5A || fail "a click on ZAP did not reach the simulator: $(cat "$SIM_LOG")"
save_shot weston-wayland.png

echo "PASS: X11 through Xwayland when it is there, Wayland alone otherwise; clicks reach the device"
