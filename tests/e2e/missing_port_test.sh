#!/usr/bin/env bash
# The designed port does not exist (no simulator): the error box titled
# "Tavlo PC Link" comes first, before the main window is shown; once it is
# dismissed the main window opens, without the port in its title, and closing
# it ends the program with exit code 0.
# Usage: missing_port_test.sh PANEL SIMULATOR DESIGNED_PORT
set -euo pipefail
TAVLO_PANEL=$1 PORT=$3
source "$(dirname "$0")/lib.sh"
trap e2e_cleanup EXIT

check_port "$PORT"
# A simulator killed without its clean-up may have left its link behind.
rm -f "$PORT"
[ ! -e "$PORT" ] || fail "$PORT still exists"

start_x
start_panel

box=$(find_window 20 '^Tavlo PC Link$') ||
  fail "no error box titled 'Tavlo PC Link' within 20 s; panel output: $(tail -5 "$E2E_TMP/panel.log")"
if shown=$(xdotool search --all --onlyvisible --pid "$PANEL_PID" --name "^$MAIN_TITLE"); then
  fail "the main window ($shown) is shown while the error box is open"
fi

# Dismiss the box with Return, typed into it (it has the focus by then).
timeout 10 xdotool windowactivate --sync "$box" || fail "could not activate the error box"
timeout 10 xdotool key --clearmodifiers Return
gone() { ! xdotool search --all --onlyvisible --pid "$PANEL_PID" --name '^Tavlo PC Link$' >/dev/null; }
wait_until 10 gone || fail "the error box is still open after Return"

win=$(main_window)
title=$(xdotool getwindowname "$win")
[ "$title" = "$MAIN_TITLE" ] || fail "title is '$title', expected '$MAIN_TITLE' (no port name)"

close_panel "$win"
echo "PASS: error box first, then '$MAIN_TITLE', exit code 0"
