#!/usr/bin/env bash
# The real program against the simulator: its window's title ends with the
# designed port, its client area is 451 x 275, it asks to stay on top, and it
# cannot be resized, neither by the window manager nor by a direct request.
# Usage: window_test.sh PANEL SIMULATOR DESIGNED_PORT
set -euo pipefail
TAVLO_PANEL=$1 TAVLO_SIM=$2 PORT=$3
source "$(dirname "$0")/lib.sh"
trap e2e_cleanup EXIT

start_x
start_sim "$PORT"
start_panel
win=$(main_window)

size_of() { xwininfo -id "$1" | awk '/^  Width:/ {w = $2} /^  Height:/ {h = $2} END {print w "x" h}'; }
origin_of() { xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4} END {print x "," y}'; }

title=$(xdotool getwindowname "$win")
[ "$title" = "$MAIN_TITLE$PORT" ] || fail "title is '$title', expected '$MAIN_TITLE$PORT'"

size=$(size_of "$win")
[ "$size" = 451x275 ] || fail "client area is $size, expected 451x275"

xprop -id "$win" _NET_WM_STATE | grep -qw _NET_WM_STATE_ABOVE ||
  fail "the window does not ask to stay on top: $(xprop -id "$win" _NET_WM_STATE)"

hints=$(xprop -id "$win" WM_NORMAL_HINTS)
grep -q 'minimum size: 451 by 275' <<<"$hints" && grep -q 'maximum size: 451 by 275' <<<"$hints" ||
  fail "minimum and maximum size are not both 451 by 275: $hints"

# The window manager offers no resize and no maximise for it.
actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
! grep -Eq '_NET_WM_ACTION_(RESIZE|MAXIMIZE)' <<<"$actions" ||
  fail "the window manager may resize it: $actions"

# A direct resize request, then a move request as a marker: openbox handles
# requests in order, so once the move shows, the resize has been dealt with.
before=$(origin_of "$win")
xdotool windowsize "$win" 700 500
wmctrl -i -r "$win" -e 0,20,20,-1,-1
moved() { [ "$(origin_of "$win")" != "$before" ]; }
wait_until 10 moved || fail "the window did not move to the marker position"
size=$(size_of "$win")
[ "$size" = 451x275 ] || fail "after a resize request the client area is $size"

close_panel "$win"
echo "PASS: title, 451 x 275, stays on top, fixed size"
