#!/usr/bin/env bash
# Boots the test guest (the Debian kernel that scripts/setup.sh fetched, TCG,
# one CPU, no network), runs one command in it, chrooted into the host's root
# (shared read-only) in this working directory, prints what the command wrote
# (stdout and stderr together) and exits with its status: 124 when the guest
# was killed at the timeout, 125 when it did not boot or could not be set up.
# The timeout (default 120 s) bounds the command, from its start in the guest;
# the boot before it has a bound of its own (180 s), since how long it takes
# depends on what else runs on this machine.
#
#   vm.sh [--ttyS1 pty:PATH|telnet:PORT] [--ttyS2 pty:PATH] [--usb pty:PATH|telnet:PORT]
#         [--monitor SOCKET] [--env NAME=VALUE]... [--timeout SECONDS] -- COMMAND [ARG...]
#
# The guest's ttyS1 (a 16550) and its USB adapter (an FTDI behind an xHCI
# controller, QEMU id "adapter", chardev "usb0") are wired to what is named
# here: a pseudo-terminal, or a telnet server on 127.0.0.1:PORT. Nothing else:
# no path that is not a pseudo-terminal is ever handed to QEMU, so no real
# serial device of this machine is opened.
# The initramfs comes from $TAVLO_GUEST_INITRAMFS (the build sets it), else
# from build/test of this tree; the kernel from /var/cache/tavlo-pc-link/guest
# ($TAVLO_GUEST_CACHE, for the test of its absence).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${TAVLO_GUEST_CACHE:-/var/cache/tavlo-pc-link/guest}

fail_setup() {
  echo "vm.sh: $*" >&2
  exit 125
}

# A chardev for a wire named pty:PATH or telnet:PORT.
chardev() {
  local id=$1 wire=$2 path
  case $wire in
    pty:*)
      path=$(readlink -f -- "${wire#pty:}") || fail_setup "$wire: no such pseudo-terminal"
      [[ $path =~ ^/dev/pts/[0-9]+$ ]] || fail_setup "$wire: not a pseudo-terminal ($path); refusing"
      echo "serial,id=$id,path=$path"
      ;;
    telnet:*)
      [[ ${wire#telnet:} =~ ^[0-9]+$ ]] || fail_setup "$wire: not a port number"
      echo "socket,id=$id,host=127.0.0.1,port=${wire#telnet:},server=on,wait=off,telnet=on"
      ;;
    *) fail_setup "$wire: a wire is pty:PATH or telnet:PORT" ;;
  esac
}

timeout=120
boot_bound=180
ttys1="" ttys2="" usb="" monitor=""
envs=()
while (($#)); do
  case $1 in
    --ttyS1) ttys1=$(chardev s1 "${2:?}") ;;
    --ttyS2)
      [[ ${2:?} == pty:* ]] || fail_setup "--ttyS2 takes pty:PATH"
      ttys2=$(chardev s2 "$2")
      ;;
    --usb) usb=$(chardev usb0 "${2:?}") ;;
    --monitor) monitor=${2:?} ;;
    --env)
      [[ ${2:?} =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || fail_setup "--env takes NAME=VALUE, not $2"
      envs+=("$2")
      ;;
    --timeout)
      [[ ${2:?} =~ ^[0-9]+$ ]] && (($2 > 0)) || fail_setup "--timeout takes whole seconds, not $2"
      timeout=$2
      ;;
    --) shift && break ;;
    *) fail_setup "unknown option $1 (usage at the top of $0)" ;;
  esac
  shift 2
done
(($#)) || fail_setup "no command given (vm.sh [options] -- COMMAND [ARG...])"

[ -s "$cache/vmlinuz" ] && [ -s "$cache/release" ] ||
  fail_setup "no guest kernel in $cache: run scripts/setup.sh"
command -v qemu-system-x86_64 >/dev/null || fail_setup "qemu-system-x86_64 is missing: run scripts/setup.sh"
release=$(cat "$cache/release")
initramfs=${TAVLO_GUEST_INITRAMFS:-$root/build/test/tests/uart/guest/initramfs.cpio.gz}
[ -s "$initramfs" ] || fail_setup "no initramfs at $initramfs: build the target uart_guest_initramfs"
[ "$(cat "$initramfs.release" 2>/dev/null)" == "$release" ] ||
  fail_setup "$initramfs was made for another kernel than $release: build the target uart_guest_initramfs again"

job=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-guest.XXXXXX")
qemu_pid=""
# QEMU is ended by its process id on every way out, and dies with this script
# even when it is killed outright (setpriv's parent-death signal).
end_qemu() {
  if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then
    kill -TERM "$qemu_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$qemu_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
  fi
  qemu_pid=""
}
trap 'end_qemu; rm -rf "$job"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

{
  echo "cd -- $(printf %q "$PWD") || { echo 'vm.sh: cannot enter $(printf %q "$PWD") in the guest'; exit 125; }"
  printf 'exec env -i PATH=%q HOME=/tmp LANG=C.UTF-8 XDG_RUNTIME_DIR=/run/user' "$PATH"
  for e in "${envs[@]}"; do printf ' %q' "$e"; done
  printf ' %q' "$@"
  echo
} >"$job/job.sh"
# The guest's /tmp is its own; a tree of this machine's /tmp that the command
# needs is kept in view: a clone there (the project, the caller's folder),
# and the folder under /tmp of every path among the command's words (a build
# there: its programs, and the simulator beside them).
for dir in "$root" "$PWD" "$@"; do
  if [[ $dir == /tmp/?* ]]; then
    top=${dir#/tmp/}
    printf '/tmp/%s\n' "${top%%/*}"
  fi
done | sort -u >"$job/keep-in-tmp"

append="console=ttyS0 panic=-1 quiet tavlo.guest=1"
args=(-nodefaults -no-user-config -machine pc,accel=tcg -smp 1 -m 512 -nic none -display none -no-reboot
  -kernel "$cache/vmlinuz" -initrd "$initramfs"
  -chardev "file,id=console,path=$job/console.log" -device isa-serial,chardev=console,index=0
  -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on
  -virtfs "local,path=$job,mount_tag=job,security_model=none")
[ -z "$ttys1" ] || args+=(-chardev "$ttys1" -device isa-serial,chardev=s1,index=1)
[ -z "$ttys2" ] || args+=(-chardev "$ttys2" -device isa-serial,chardev=s2,index=2)
if [ -n "$usb" ]; then
  args+=(-chardev "$usb" -device qemu-xhci,id=xhci -device usb-serial,id=adapter,chardev=usb0)
  append+=" tavlo.usb=1"
fi
[ -z "$monitor" ] || args+=(-monitor "unix:$monitor,server=on,wait=off")

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }
start=$(now_ms)
setpriv --pdeathsig KILL -- qemu-system-x86_64 "${args[@]}" -append "$append" >"$job/qemu.log" 2>&1 &
qemu_pid=$!
echo "vm.sh: qemu pid $qemu_pid" >&2

# Waits for QEMU's end: the boot bounded by boot_bound, the command by the
# timeout from the moment the guest reached it.
booted="" timed_out="" boot_failed=""
while kill -0 "$qemu_pid" 2>/dev/null; do
  now=$(now_ms)
  if [ -z "$booted" ] && [ -e "$job/booted" ]; then
    booted=$((now - start))
  fi
  if [ -z "$booted" ] && ((now - start >= boot_bound * 1000)); then
    boot_failed=1
    end_qemu
    break
  fi
  if [ -n "$booted" ] && ((now - start - booted >= timeout * 1000)); then
    timed_out=1
    end_qemu
    break
  fi
  sleep 0.05
done
qemu_rc=0
[ -z "$qemu_pid" ] || wait "$qemu_pid" || qemu_rc=$?
qemu_pid=""
elapsed=$(($(now_ms) - start))

echo "vm.sh: kernel $release" >&2
[ -z "$booted" ] || echo "vm.sh: boot ${booted} ms (QEMU start to the command)" >&2
echo "vm.sh: guest ran ${elapsed} ms" >&2
[ ! -e "$job/output" ] || cat "$job/output"

explain() {
  echo "vm.sh: $*" >&2
  [ ! -s "$job/qemu.log" ] || sed 's/^/vm.sh: qemu: /' "$job/qemu.log" >&2
  [ ! -s "$job/console.log" ] || tail -n 20 "$job/console.log" | sed 's/^/vm.sh: console: /' >&2
}
if [ -n "$boot_failed" ]; then
  explain "the guest did not boot within $boot_bound s"
  exit 125
fi
if [ -n "$timed_out" ]; then
  echo "vm.sh: killed the guest at the timeout of $timeout s" >&2
  exit 124
fi
if [ -s "$job/status" ]; then
  exit "$(cat "$job/status")"
fi
if [ -s "$job/setup-error" ]; then
  explain "set-up in the guest failed: $(cat "$job/setup-error")"
else
  explain "the guest ended (QEMU status $qemu_rc) without running the command"
fi
exit 125
