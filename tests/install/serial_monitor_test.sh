#!/usr/bin/env bash
# The serial library as another project sees it: installed into a temporary
# prefix, every public header compiles on its own as <tavlo-serial/NAME.h>
# (and no bare <NAME.h> is reachable), a program builds from the pkg-config
# file, the guide's minimal program (from the installed guide) builds and reads
# the simulator's status reply, and examples/serial-monitor, copied out of this tree, is
# configured and built against that prefix only. The monitor then talks to the
# simulator: a status request typed in comes back as the status reply; Ctrl-C
# ends it with 0; through ser2net (rfc2217://127.0.0.1:N) at 19200 8E1 the
# served pty takes that speed, a typed status request comes back too, and
# ser2net's end ends it with 3; a name request
# typed in hexadecimal comes back as time-stamped text in terminator mode; a
# device that goes away ends it with 3; bad
# command lines end with 2; a missing port and
# (as root, run as nobody) a port it may not open are explained.
# Usage: serial_monitor_test.sh BUILD_DIR SOURCE_DIR LIBDIR SIMULATOR
set -euo pipefail
build=$1 source=$2 libdir=$3 TAVLO_SIM=$4
source "$source/tests/e2e/lib.sh"
source "$source/tests/e2e/net.sh"
trap e2e_cleanup EXIT

prefix=$E2E_TMP/prefix
includes=$prefix/include/tavlo-serial

note "install the serial_dev component into $prefix"
cmake --install "$build" --prefix "$prefix" --component serial_dev >/dev/null

note "each public header compiles on its own, as <tavlo-serial/NAME.h>"
headers=$(cd "$includes" && find . -name '*.h' | sed 's|^\./||')
[ -n "$headers" ] || fail "no header installed under $includes"
for header in $headers; do
  echo "#include <tavlo-serial/$header>" |
    c++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" -x c++ - ||
    fail "the installed header tavlo-serial/$header does not compile on its own"
done

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
note "only the folder above tavlo-serial/ is on the include path"
cflags=$(pkg-config --cflags tavlo-serial)
# The file finds its prefix from its own place: the path holds "..".
[[ $cflags =~ ^-I([^ ]+)\ *$ ]] && [ "$(realpath -m "${BASH_REMATCH[1]}")" = "$(realpath "$prefix/include")" ] ||
  fail "pkg-config --cflags gives '$cflags', expected -I and $prefix/include alone"
exported=$(grep -h INTERFACE_INCLUDE_DIRECTORIES "$prefix/$libdir/cmake/TavloSerial/"*.cmake)
# shellcheck disable=SC2016 # CMake's own variable, as the file writes it
grep -q '"${_IMPORT_PREFIX}/include"' <<<"$exported" && ! grep -q 'include/tavlo-serial' <<<"$exported" ||
  fail "the CMake package's include path is not the prefix's include folder: $exported"

note "a program built with the pkg-config file"
cat >"$E2E_TMP/pc_probe.cpp" <<'CPP'
#include <tavlo-serial/com_port.h>
#include <cstdio>
int main(int, char** argv) {
  TComPort port;
  port.SetPort(argv[1]);
  try {
    port.Open();
  } catch (const EComError& e) {
    std::puts(e.what());
    return 0;
  }
  return 1;
}
CPP
# shellcheck disable=SC2046
c++ -std=c++17 "$E2E_TMP/pc_probe.cpp" -o "$E2E_TMP/pc_probe" $(pkg-config --cflags --libs tavlo-serial) ||
  fail "cannot build with pkg-config --cflags --libs tavlo-serial"
"$E2E_TMP/pc_probe" "$E2E_TMP/no-such-port" | grep -q "^TCOMPORT : cannot open $E2E_TMP/no-such-port" ||
  fail "the pkg-config program did not report the missing port"

note "serial-monitor, configured and built against the prefix only"
cp -r "$source/examples/serial-monitor" "$E2E_TMP/monitor-src"
monitor_build=$E2E_TMP/monitor-build
cmake -S "$E2E_TMP/monitor-src" -B "$monitor_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$E2E_TMP/monitor-cmake.log" 2>&1 ||
  fail "configuring serial-monitor failed: $(tail -20 "$E2E_TMP/monitor-cmake.log")"
found=$(sed -n 's/^TavloSerial_DIR:PATH=//p' "$monitor_build/CMakeCache.txt")
[ "$found" = "$prefix/$libdir/cmake/TavloSerial" ] || fail "TavloSerial was found in '$found', not in the prefix"
cmake --build "$monitor_build" -j 2 >"$E2E_TMP/monitor-build.log" 2>&1 ||
  fail "building serial-monitor failed: $(tail -30 "$E2E_TMP/monitor-build.log")"
monitor=$monitor_build/serial-monitor

note "bad command lines end with 2 and say why"
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  "$monitor" $args </dev/null >/dev/null 2>"$E2E_TMP/bad.err" && code=0 || code=$?
  [ "$code" = 2 ] && grep -qF -- "$message" "$E2E_TMP/bad.err" ||
    fail "'serial-monitor $args' gave $code and '$(cat "$E2E_TMP/bad.err")', expected 2 and '$message'"
done <<'CASES'
--parity x /p|bad parity 'x'
--data-bits 9 /p|data bits must be 5, 6, 7 or 8
--stop-bits 3 /p|bad stop bits '3'
--baud 0 /p|the baud rate must be above 0
--baud 96k /p|bad baud rate '96k'
--eol nl /p|bad line end 'nl'
--terminator #13##10 /p|Illegal terminator string.
--terminator # /p|Terminator string cannot be empty!
--nonsense /p|unknown option --nonsense
/p --baud|option --baud needs a value
|no port given
/p /q|give exactly one port
CASES

port=$E2E_TMP/pub/port
mkdir -p "$E2E_TMP/pub"
start_sim "$port" --no-pacing

# start_monitor NAME ARGS...: the monitor on the simulator's port, its output
# in $E2E_TMP/NAME.out and .err; stdin from $E2E_TMP/NAME.in when it is a fifo.
start_monitor() {
  local name=$1
  shift
  local input=/dev/null
  [ -p "$E2E_TMP/$name.in" ] && input=$E2E_TMP/$name.in
  "$monitor" "$@" <"$input" >"$E2E_TMP/$name.out" 2>"$E2E_TMP/$name.err" &
  MONITOR_PID=$!
  track "$MONITOR_PID"
}
says() { grep -q "$2" "$E2E_TMP/$1.err"; }
# All hex bytes printed so far, on one line.
printed() { tr '\n' ' ' <"$E2E_TMP/$1.out" | tr -s ' ' | sed 's/ $//'; }

note "a typed status request comes back as the status reply"
mkfifo "$E2E_TMP/status.in"
start_monitor status --hex --eol none "$port"
exec 7>"$E2E_TMP/status.in"
wait_until 10 says status "open at 9600 8N1, raw" || fail "monitor did not open: $(cat "$E2E_TMP/status.err")"
echo S >&7
reply() { sed -n 's/^rx S (53) status -> //p' "$SIM_LOG"; }
# Read again at every try: a process substitution would be read only once.
has_request() { [ -n "$(reply)" ]; }
wait_until 10 has_request || fail "the simulator got no status request: $(cat "$SIM_LOG")"
expected=$(reply)
has_reply() { [ "$(printed status)" = "$expected" ]; }
wait_until 10 has_reply || fail "printed '$(printed status)', expected the status reply '$expected'"
[ "$(sim_commands)" = 53 ] || fail "the simulator received $(sim_commands | tr '\n' ' '), expected only 53"

note "Ctrl-C ends it cleanly"
kill -INT "$MONITOR_PID"
wait_exit "$MONITOR_PID" 10 || fail "monitor still running 10 s after SIGINT"
exec 7>&-
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after SIGINT: $(cat "$E2E_TMP/status.err")"
says status "$port closed" || fail "no closing message: $(cat "$E2E_TMP/status.err")"

note "the guide's minimal program, pointed at the simulator, prints the status reply"
guide=$prefix/share/doc/libtavlo-serial-dev/serial-component.md
# The first C++ block after the heading "## A minimal program".
awk '/^## A minimal program/ {section = 1} section && /^```cpp/ {inside = 1; next}
     inside && /^```/ {exit} inside {print}' "$guide" >"$E2E_TMP/guide.cpp"
grep -q 'int main' "$E2E_TMP/guide.cpp" || fail "no minimal program found in $guide"
# Never a real device: the program runs only once its port is the simulator's.
sed -i "s|\"/dev/ttyUSB0\"|\"$port\"|" "$E2E_TMP/guide.cpp"
grep -qF "\"$port\"" "$E2E_TMP/guide.cpp" && ! grep -q '"/dev/' "$E2E_TMP/guide.cpp" ||
  fail "the guide's program does not open \"/dev/ttyUSB0\" alone; not run: $(grep -n '/dev/' "$E2E_TMP/guide.cpp")"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror "$E2E_TMP/guide.cpp" -o "$E2E_TMP/guide" $(pkg-config --cflags --libs tavlo-serial) ||
  fail "the guide's minimal program does not build"
timeout 30 "$E2E_TMP/guide" >"$E2E_TMP/guide.out" 2>"$E2E_TMP/guide.err" ||
  fail "the guide's minimal program failed: $(cat "$E2E_TMP/guide.err")"
guide_reply=$(sed -n 's/^rx S (53) status -> //p' "$SIM_LOG" | tail -1)
[ -n "$guide_reply" ] || fail "the simulator got no status request from the guide's program: $(cat "$SIM_LOG")"
[ "$(tr -s ' ' <"$E2E_TMP/guide.out" | sed 's/ $//')" = "$guide_reply" ] ||
  fail "the guide's program printed '$(cat "$E2E_TMP/guide.out")', expected the status reply '$guide_reply'"

as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
if [ "$(id -u)" = 0 ]; then
  chmod 711 "$E2E_TMP" "$monitor_build"
  chmod 755 "$E2E_TMP/pub" "$monitor"
fi
if [ "$(id -u)" != 0 ]; then
  note "not root: the permission case is left out"
elif ! as_nobody "$monitor" --help >/dev/null 2>&1; then
  note "nobody cannot run $monitor here (a private temporary folder?): the permission case is left out"
else
  note "a port it may not open: the system's text and the dialout hint"
  as_nobody "$monitor" "$port" \
    </dev/null >/dev/null 2>"$E2E_TMP/denied.err" && code=0 || code=$?
  [ "$code" = 1 ] || fail "exit code $code as nobody: $(cat "$E2E_TMP/denied.err")"
  says denied "cannot open $port: Permission denied" && says denied "dialout" ||
    fail "no permission explanation: $(cat "$E2E_TMP/denied.err")"
fi

if [ -z "$(find_ser2net)" ]; then
  note "ser2net is not installed: the network case is left out"
else
  note "through ser2net at 19200 8E1: the served pty's line; a typed status request comes back; ser2net's end ends it with 3"
  net_port=$(free_loopback_port)
  start_ser2net "$port" "$net_port"
  mkfifo "$E2E_TMP/net.in"
  start_monitor net --hex --eol none --baud 19200 --parity even "rfc2217://127.0.0.1:$net_port"
  exec 9>"$E2E_TMP/net.in"
  wait_until 10 says net "open at 19200 8E1, raw" || fail "monitor did not open: $(cat "$E2E_TMP/net.err")"
  # ser2net set the pty as the monitor asked, before the open returned. A pty
  # keeps the speed and the stop bits but clears PARENB and forces CS8, so
  # even parity cannot show here (the test guest's UART shows it).
  line=$(stty -F "$port" -a)
  grep -q 'speed 19200 baud' <<<"$line" && grep -qw -- -cstopb <<<"$line" && grep -qw cs8 <<<"$line" ||
    fail "the served pty is not at 19200, 8 bits, 1 stop bit: $line"
  requests=$(grep -c '^rx S ' "$SIM_LOG")
  echo S >&9
  net_reply() { (($(grep -c '^rx S ' "$SIM_LOG") > requests)) && [ "$(printed net)" = "$(reply | tail -1)" ]; }
  wait_until 10 net_reply || fail "printed '$(printed net)', expected the status reply; simulator: $(cat "$SIM_LOG")"
  kill_ser2net
  wait_exit "$MONITOR_PID" 10 || fail "monitor still running 10 s after ser2net ended"
  exec 9>&-
  [ "$EXIT_CODE" = 3 ] && says net "went away" || fail "exit code $EXIT_CODE after ser2net ended: $(cat "$E2E_TMP/net.err")"
fi

note "terminator mode, text with time stamps, a request typed as hexadecimal"
mkfifo "$E2E_TMP/gone.in"
start_monitor gone --timestamps --send-hex --terminator '#0' "$port"
exec 8>"$E2E_TMP/gone.in"
wait_until 10 says gone "open at 9600 8N1, messages ending in #0" ||
  fail "monitor did not open: $(cat "$E2E_TMP/gone.err")"
echo 49 >&8
# The name reply "TRACK01" and its zero byte, which is escaped.
name_line() { grep -Eq '^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} TRACK01\\x00$' "$E2E_TMP/gone.out"; }
wait_until 10 name_line || fail "printed '$(cat -A "$E2E_TMP/gone.out")', expected a time stamp and TRACK01\\x00"

note "the device goes away"
stop "$SIM_PID"
wait_exit "$MONITOR_PID" 10 || fail "monitor still running 10 s after the device went away"
exec 8>&-
[ "$EXIT_CODE" = 3 ] || fail "exit code $EXIT_CODE when the device went away: $(cat "$E2E_TMP/gone.err")"
says gone "went away" || fail "no message about the device: $(cat "$E2E_TMP/gone.err")"

note "a port that does not exist"
start_monitor missing "$E2E_TMP/no-such-port"
wait_exit "$MONITOR_PID" 10 || fail "monitor still running on a missing port"
[ "$EXIT_CODE" = 1 ] || fail "exit code $EXIT_CODE on a missing port"
says missing "cannot open $E2E_TMP/no-such-port: No such file or directory" ||
  fail "no explanation: $(cat "$E2E_TMP/missing.err")"

echo "PASS: installed library complete; serial-monitor built against it talks to the simulator"
