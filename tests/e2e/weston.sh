# A Wayland desktop for the end-to-end tests (source it after lib.sh): weston
# with Xwayland, drawing its one output into a window on our Xvfb (weston's
# x11 backend). Nothing is shown on a real screen, and the pointer reaches the
# compositor as on a desktop: a click on the output window is a click inside
# weston, which hands it to the Wayland or Xwayland client under the pointer.

# start_weston: needs start_xvfb first. Sets WESTON_PID, WESTON_WIDTH and
# WESTON_HEIGHT (its output's size; the output is at our Xvfb's top left), WESTON_RUNTIME (the runtime
# directory holding the socket), WESTON_SOCKET (its name) and
# XWAYLAND_DISPLAY (weston's X display, served by Xwayland once a client
# connects).
start_weston() {
  WESTON_RUNTIME=$E2E_TMP/runtime
  WESTON_SOCKET=wayland-tavlo
  WESTON_WIDTH=1000 WESTON_HEIGHT=740
  mkdir -m 700 "$WESTON_RUNTIME"
  local log=$E2E_TMP/weston.log
  # The pointer starts outside weston's output window: weston follows it only
  # after it has entered that window, and a pointer already inside when the
  # window appears never enters it (clicks then land at weston's top left).
  timeout 10 xdotool mousemove 1020 760 || fail "xdotool could not move the pointer"
  XDG_RUNTIME_DIR=$WESTON_RUNTIME weston --backend=x11-backend.so --use-pixman --xwayland --no-config \
    --socket="$WESTON_SOCKET" --width="$WESTON_WIDTH" --height="$WESTON_HEIGHT" --log="$log" >"$E2E_TMP/weston.out" 2>&1 &
  WESTON_PID=$!
  track "$WESTON_PID"
  weston_ready() { [ -S "$WESTON_RUNTIME/$WESTON_SOCKET" ] && grep -q 'xserver listening on display' "$log"; }
  wait_until 20 weston_ready || fail "weston did not start: $(tail -5 "$log" "$E2E_TMP/weston.out")"
  XWAYLAND_DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9][0-9]*\).*/\1/p' "$log" | head -n 1)
  [ -n "$XWAYLAND_DISPLAY" ] || fail "no X display in weston's log"
}

# start_panel_on_weston X_DISPLAY: starts the program as a client of weston,
# with DISPLAY set to X_DISPLAY, or unset when it is empty. Sets PANEL_PID.
start_panel_on_weston() {
  local display=(-u DISPLAY)
  [ -z "$1" ] || display=("DISPLAY=$1")
  env "${display[@]}" XDG_RUNTIME_DIR="$WESTON_RUNTIME" WAYLAND_DISPLAY="$WESTON_SOCKET" WAYLAND_DEBUG=client \
    "$TAVLO_PANEL" >"$E2E_TMP/panel.log" 2>&1 &
  PANEL_PID=$!
  track "$PANEL_PID"
}

# panel_area: prints "LEFT TOP WIDTH HEIGHT" of the panel's client area on our
# Xvfb screen (the area of its background colour, which nothing else on the
# desktop has), or fails.
panel_area() {
  local geometry
  geometry=$(import -window root png:- 2>/dev/null |
    convert png:- -fill black +opaque 'rgb(191,205,219)' -trim -format '%w %h %X %Y' info: 2>/dev/null) || return 1
  local width height left top
  read -r width height left top <<<"$geometry"
  [ "$width" -gt 1 ] || return 1
  echo "${left#+} ${top#+} $width $height"
}

# click_screen X Y: a real pointer click at X,Y on our Xvfb screen.
click_screen() {
  timeout 10 xdotool mousemove "$1" "$2" click 1 || fail "xdotool could not click at $1,$2"
}

# xwayland_answers: weston's X display is served (the first client makes
# weston start Xwayland).
xwayland_answers() { DISPLAY=$XWAYLAND_DISPLAY timeout 5 xprop -root _NET_SUPPORTED >/dev/null 2>&1; }

# pause_weston / resume_weston: holds the compositor, and so its X window
# manager, still; Xwayland and its X clients go on meanwhile.
pause_weston() { kill -STOP "$WESTON_PID"; }
resume_weston() { kill -CONT "$WESTON_PID"; }
