#!/usr/bin/env bash
# The panel as its package installs it: the package is unpacked into a
# temporary root and that copy of the program is started under Xvfb against
# the simulator. Its window appears with the designed caption; a screenshot
# goes next to the packages (installed-panel.png).
# Usage: installed_panel_test.sh PACKAGES_DIR SIMULATOR DESIGNED_PORT
set -euo pipefail
dir=$1 TAVLO_SIM=$2 PORT=$3
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/../e2e/controls.sh"
trap e2e_cleanup EXIT

root=$E2E_TMP/root
deb=$(ls "$dir"/tavlo-pc-link_*.deb)
dpkg-deb -x "$deb" "$root"
TAVLO_PANEL=$root/usr/bin/tavlo-pc-link
[ -x "$TAVLO_PANEL" ] || fail "no program in $deb"

start_x
start_sim "$PORT"
start_panel
win=$(main_window)
title=$(xdotool getwindowname "$win")
[ "$title" = "$MAIN_TITLE$PORT" ] || fail "title is '$title', expected '$MAIN_TITLE$PORT'"

# The installed program works the line: "ALL infos" asks for status, time and
# name, and the replies reach the log at the bottom of the window.
all_infos_round "$win"

shot=$dir/installed-panel.png
import -frame -window "$win" "$shot" || fail "no screenshot"
note "screenshot: $shot"
close_panel "$win"
echo "PASS: the packaged program shows '$title' and talks to the simulator"
