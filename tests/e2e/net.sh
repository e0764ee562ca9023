# ser2net started by a test, and what the machine's TCP table says about a
# port and a process. Source it after lib.sh. Only 127.0.0.1 is ever served,
# and never from ser2net's default configuration, which serves this machine's
# own serial ports (the console among them).

# The path of ser2net (Debian puts it in /usr/sbin, which a user's PATH may
# lack), or nothing when it is not installed.
find_ser2net() { PATH=$PATH:/usr/sbin:/sbin command -v ser2net || true; }

# tcp_sockets: one line per TCP socket of the machine, IPv4 and IPv6:
# "LOCAL_PORT REMOTE_PORT STATE INODE", ports in decimal, the state as the
# kernel writes it (0A listening, 01 established, 06 TIME_WAIT).
tcp_sockets() {
  local slot own peer state inode
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null |
    while read -r slot own peer state _ _ _ _ _ inode _; do
      [ "$slot" = sl ] && continue
      echo "$((16#${own##*:})) $((16#${peer##*:})) $state $inode"
    done
}

tcp_listening() { tcp_sockets | awk -v port="$1" '$1 == port && $3 == "0A" {found = 1} END {exit !found}'; }

# tcp_port_taken PORT: a socket of this machine uses PORT as its own, other
# than one in TIME_WAIT (which a server of ours may leave behind, and a new
# listener binds over).
tcp_port_taken() { tcp_sockets | awk -v port="$1" '$1 == port && $3 != "06" {found = 1} END {exit !found}'; }

# tcp_states_of PID PORT: the states of the process's TCP sockets connected
# to PORT, one a line; nothing when it holds none.
tcp_states_of() {
  local inodes
  inodes=$(find "/proc/$1/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n' | paste -sd' ')
  [ -n "$inodes" ] || return 0
  tcp_sockets | awk -v port="$2" -v inodes=" $inodes " '$2 == port && index(inodes, " " $4 " ") {print $3}'
}

# A TCP port on 127.0.0.1 that nobody used a moment ago.
free_loopback_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# start_ser2net DEVICE PORT: ser2net serving DEVICE over RFC 2217 on
# 127.0.0.1:PORT, from a file of ours; waits until it listens. Sets
# SER2NET_PID; its output (-d: debug lines) goes to SER2NET_LOG.
start_ser2net() {
  local device=$1 port=$2 program
  local config=$E2E_TMP/ser2net-$port.yaml
  # A simulator's link only, never a device of this machine.
  check_port "$device"
  [ -L "$device" ] || fail "$device is not a simulator's link"
  program=$(find_ser2net)
  [ -n "$program" ] || fail "ser2net is not installed"
  # kickolduser: a new client takes the port from the old one; local: a pty
  # has no modem lines, so carrier is not watched.
  cat >"$config" <<EOF
%YAML 1.1
---
connection: &served
    accepter: telnet(rfc2217),tcp,127.0.0.1,$port
    enable: on
    options:
      kickolduser: true
    connector: serialdev,$device,9600n81,local
EOF
  SER2NET_LOG=$E2E_TMP/ser2net.log
  "$program" -n -d -c "$config" >>"$SER2NET_LOG" 2>&1 &
  SER2NET_PID=$!
  track "$SER2NET_PID"
  listening_or_ended() { tcp_listening "$port" || ended "$SER2NET_PID"; }
  wait_until 10 listening_or_ended && alive "$SER2NET_PID" && tcp_listening "$port" ||
    fail "ser2net does not listen on 127.0.0.1:$port: $(tail -5 "$SER2NET_LOG")"
}

# kill_ser2net: ends it at once, as a crash would: its clients' connections
# close without a word from it. Its end is collected quietly (bash would
# report the job as "Killed").
kill_ser2net() {
  kill -KILL "$SER2NET_PID"
  wait_exit "$SER2NET_PID" 10 2>/dev/null || fail "ser2net still runs 10 s after SIGKILL"
}
