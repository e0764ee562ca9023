#!/usr/bin/env bash
# The package's USB builds, tavlo-pc-link-ttyUSB0 and tavlo-pc-link-ttyACM0,
# as the package installs them: each started under Xvfb against the
# simulator, in a mount namespace of this test's own whose /dev is a fresh
# tmpfs. There /dev/ttyUSB0 (or ttyACM0) is a link to the simulator's
# pseudo-terminal, and no device of this machine is in reach. Each window's
# title ends with its port, and "ALL infos" makes the round to the simulator.
# Usage: usb_builds_panel_test.sh PACKAGES_DIR SIMULATOR
set -euo pipefail

if [ "${TAVLO_PRIVATE_DEV:-}" != 1 ]; then
  # Again, in a mount namespace of its own: only root may make one.
  unshare -m --propagation unchanged true 2>/dev/null || {
    echo "SKIP: no mount namespace of this test's own (not root): the USB builds were not started"
    exit 77
  }
  exec unshare -m --propagation unchanged env TAVLO_PRIVATE_DEV=1 bash "$0" "$@"
fi

dir=$1 TAVLO_SIM=$2
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/../e2e/controls.sh"
# Where the machine's /dev is bound for a moment: outside E2E_TMP, which the
# cleanup removes with rm -rf, so that no removal can ever reach into it.
host_dev=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-host-dev.XXXXXX")
cleanup() {
  umount -R -l "$host_dev" 2>/dev/null || true
  rmdir "$host_dev" 2>/dev/null || true  # only ever an empty folder
  e2e_cleanup
}
trap cleanup EXIT

# The mounts below must stay in this namespace: every mount made private, or,
# inside a chroot, whose / is no mount of its own and cannot be, none shared.
mount --make-rprivate / 2>/dev/null || ! grep -q ' shared:' /proc/self/mountinfo ||
  fail "cannot keep this test's mounts from the machine's other namespaces"

# The new /dev: the nodes the X server, the window and the simulator use,
# taken from the machine's /dev before the tmpfs hides it, and nothing else.
mount --rbind /dev "$host_dev"
mount -t tmpfs -o mode=755,nosuid tavlo-usb-builds-dev /dev
for node in null zero full random urandom tty; do
  touch "/dev/$node"
  mount --bind "$host_dev/$node" "/dev/$node"
done
for folder in pts shm; do
  mkdir "/dev/$folder"
  mount --bind "$host_dev/$folder" "/dev/$folder"
done
# A bound ptmx node would look for its pts beside itself, in the hidden /dev.
ln -s pts/ptmx /dev/ptmx
umount -R "$host_dev"
[ "$(stat -f -c %T /dev)" = tmpfs ] || fail "/dev is not this test's own"

root=$E2E_TMP/root
deb=$(ls "$dir"/tavlo-pc-link_*.deb)
dpkg-deb -x "$deb" "$root"
start_x

for device in ttyUSB0 ttyACM0; do
  port=/dev/$device
  TAVLO_PANEL=$root/usr/bin/tavlo-pc-link-$device
  [ -x "$TAVLO_PANEL" ] || fail "no $(basename "$TAVLO_PANEL") in $deb"
  # The simulator's own link lies under the test's folder (it refuses /dev);
  # the port is a second link to the same pseudo-terminal.
  SIM_LOG=$E2E_TMP/sim-$device.log
  start_sim "$E2E_TMP/sim-$device"
  ln -s "$(readlink "$E2E_TMP/sim-$device")" "$port"
  [[ $(readlink "$port") == /dev/pts/* ]] || fail "$port is not a link to the simulator's pseudo-terminal"

  start_panel
  win=$(main_window)
  title=$(xdotool getwindowname "$win")
  [ "$title" = "$MAIN_TITLE$port" ] || fail "title is '$title', expected '$MAIN_TITLE$port'"
  all_infos_round "$win"
  close_panel "$win"
  stop "$SIM_PID"
  rm -f "$port"
  note "$(basename "$TAVLO_PANEL"): '$title', ALL infos answered"
done
echo "PASS: both USB builds open their port and talk to the simulator"
