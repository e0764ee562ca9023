# The panel's controls as designed: left, top, width and height inside the
# window's client area. Clicks aim at their centres. Source it.

declare -A CONTROL=(
  [PLAY]="8 8 73 25"
  [STOP]="80 8 73 25"
  [PAUSE]="152 8 73 25"
  [ZAP]="224 8 73 25"
  [GO]="152 40 73 25"
  [GO_AND_PLAY]="152 72 73 25"
  [SET_VOL]="8 40 73 25"
  [SET_START]="8 72 73 25"
  [GET_TIME]="8 104 73 25"
  [GET_NAME]="8 136 73 25"
  [GET_STAT]="9 169 72 24"
  [SET_MODE]="320 17 65 24"
  [CONTINUE]="328 48 73 17"
  [ALL_INFOS]="312 170 65 25"
  [RESET]="384 170 57 25"
  [MEMO]="8 208 433 57"
  # What the replies rewrite: the labels and fields they fill in.
  [STATUS_BYTE]="88 171 41 20"
  [PLAY_STATE]="128 171 65 20"
  [TRACK_COUNT]="192 171 97 20"
  [TIME_LEFT]="88 107 105 20"
  [TRACK_NAME]="88 139 153 20"
  [TRACK_FIELD]="232 56 49 25"
  [VOLUME_FIELD]="88 39 49 25"
  [MODE_FIELD]="392 15 41 24"
)

# centre NAME: prints "X Y", the centre of the control.
centre() {
  local box=${CONTROL[$1]:?unknown control $1}
  local left top width height
  read -r left top width height <<<"$box"
  echo "$((left + width / 2)) $((top + height / 2))"
}

# press WINDOW NAME: a real pointer click on the control's centre.
press() {
  local x y
  read -r x y <<<"$(centre "$2")"
  click "$1" "$x" "$y"
}

# control_picture WINDOW NAME: a hash of what the control shows on the screen.
control_picture() {
  local left top width height
  read -r left top width height <<<"${CONTROL[$2]:?unknown control $2}"
  import -window "$1" -crop "${width}x${height}+${left}+${top}" +repage rgb:- | md5sum
}

# log_second_line WINDOW: the log at the bottom shows a second line (after
# "Tx>>:" of the last command, the reply's "Rx<<:" line): some green there.
log_second_line() {
  local left top width green
  read -r left top width _ <<<"${CONTROL[MEMO]}"
  green=$(import -window "$1" -crop "${width}x14+${left}+$((top + 22))" +repage -format '%[fx:maxima.g]' info:)
  [ "$green" != 0 ]
}

# all_infos_round WINDOW: presses "ALL infos" on a panel fresh from its start
# and waits until the simulator has received exactly its status, time and name
# requests and the name reply shows in the log at the bottom. (Needs lib.sh.)
all_infos_round() {
  sti_received() { [ "$(sim_commands | paste -sd' ')" = "53 54 49" ]; }
  press "$1" ALL_INFOS
  wait_until 10 sti_received || fail "no S, T, I round in the simulator's log: $(cat "$SIM_LOG")"
  wait_until 10 log_second_line "$1" || fail "the panel did not show the name reply"
}
