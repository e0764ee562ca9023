#!/usr/bin/env bash
# Tests of vm.sh, one case per run: vm_test.sh boot|timeout|no_kernel|refusal
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vm=$here/vm.sh
# In /tmp itself, whatever TMPDIR says: the boot case needs a folder there.
out=$(mktemp -d /tmp/tavlo-vm-test.XXXXXX)
trap 'rm -rf "$out"' EXIT

fail() {
  echo "FAIL: $*"
  echo "--- stdout"
  cat "$out/stdout"
  echo "--- stderr"
  cat "$out/stderr"
  exit 1
}

# Runs vm.sh with the given arguments; sets rc and seconds.
run() {
  local start=$SECONDS
  "$vm" "$@" >"$out/stdout" 2>"$out/stderr"
  rc=$?
  seconds=$((SECONDS - start))
}

# QEMU, whose process id vm.sh names, is gone once vm.sh has returned.
qemu_gone() {
  local pid
  pid=$(sed -n 's/^vm.sh: qemu pid \([0-9]*\)$/\1/p' "$out/stderr")
  [ -n "$pid" ] || fail "vm.sh named no QEMU process"
  if [ -e "/proc/$pid" ] && grep -q qemu "/proc/$pid/cmdline" 2>/dev/null; then
    kill -KILL "$pid"
    fail "QEMU ($pid) still runs after vm.sh ended"
  fi
}

case ${1:-} in
  boot)
    # The command runs in the guest's kernel, in this folder, with the
    # environment it was given, and both its output streams and its status
    # come back. The guest's UARTs are QEMU's: a 16550 at ttyS0 (its console),
    # none at ttyS1, which this run leaves unwired. The folder lies in this machine's /tmp, as a clone there
    # would: it stays in view beside the guest's own, writable /tmp.
    mkdir "$out/work"
    echo "seen from the guest" >"$out/work/marker"
    cd "$out/work"
    run --env GREETING="two words" --timeout 120 -- \
      bash -c 'echo "pwd=$PWD home=$HOME greeting=$GREETING"; echo "release=$(uname -r)"
               grep -ow tavlo.guest=1 /proc/cmdline; grep -o "^[01]: uart:[^ ]*" /proc/tty/driver/serial; cat marker
               touch /tmp/written && echo "own /tmp"; echo to-stderr >&2; exit 7'
    [ "$rc" -eq 7 ] || fail "status $rc, not 7"
    expected="pwd=$out/work home=/tmp greeting=two words
release=$(cat "${TAVLO_GUEST_CACHE:-/var/cache/tavlo-pc-link/guest}/release")
tavlo.guest=1
0: uart:16550A
1: uart:unknown
seen from the guest
own /tmp
to-stderr"
    [ "$(cat "$out/stdout")" == "$expected" ] || fail "output differs from:
$expected"
    grep -q '^vm.sh: boot [0-9]* ms' "$out/stderr" || fail "no boot time"
    qemu_gone
    grep '^vm.sh: boot' "$out/stderr"
    ;;
  timeout)
    # A command that never ends: the guest is killed at the timeout (counted
    # from the command's start), what it printed so far comes back, and vm.sh
    # says 124 soon after. The limit leaves bash time to start from the 9p
    # root under TCG on a loaded machine (15 s was once too short for it to
    # print its first line).
    limit=40
    run --timeout "$limit" -- bash -c 'echo started; exec sleep 1000'
    [ "$rc" -eq 124 ] || fail "status $rc, not 124"
    [ "$(cat "$out/stdout")" == "started" ] || fail "the output so far did not come back"
    boot=$(sed -n 's/^vm.sh: boot \([0-9]*\) ms.*/\1/p' "$out/stderr")
    [ -n "$boot" ] || fail "no boot time"
    ((seconds <= boot / 1000 + limit + 15)) || fail "vm.sh took ${seconds} s for a ${limit} s timeout after a ${boot} ms boot"
    qemu_gone
    echo "killed after ${seconds} s, ${boot} ms of them booting"
    ;;
  no_kernel)
    # Without the kernel that scripts/setup.sh fetches there is no guest,
    # and the failure says what to do.
    mkdir "$out/empty"
    TAVLO_GUEST_CACHE=$out/empty run -- true
    [ "$rc" -eq 125 ] || fail "status $rc, not 125"
    grep -q 'run scripts/setup.sh' "$out/stderr" || fail "no hint to run scripts/setup.sh"
    ;;
  refusal)
    # Only pseudo-terminals reach QEMU's serial back ends: a path that is not
    # one (here an ordinary file of ours, directly and through a link) is
    # refused before QEMU starts.
    echo "not a terminal" >"$out/file"
    ln -s "$out/file" "$out/link"
    for wire in --ttyS1 --usb --ttyS2; do
      for path in "$out/file" "$out/link"; do
        run "$wire" "pty:$path" -- true
        [ "$rc" -eq 125 ] || fail "$wire pty:$path: status $rc, not 125"
        grep -q 'not a pseudo-terminal' "$out/stderr" || fail "$wire pty:$path: not refused as no pseudo-terminal"
        ! grep -q 'qemu pid' "$out/stderr" || fail "$wire pty:$path: QEMU was started"
      done
    done
    ;;
  *)
    echo "usage: $0 boot|timeout|no_kernel|refusal" >&2
    exit 2
    ;;
esac
echo PASS
