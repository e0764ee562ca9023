#!/bin/busybox sh
# The test guest's first process. Loads the modules, mounts the host's root
# read-only (9p tag "host") and the job folder of tests/uart/vm.sh (tag "job"),
# runs the job chrooted into the host's root, leaves its status in the job
# folder and powers off. Each step that fails ends the guest at once, without
# a status, so vm.sh reports a set-up failure rather than a result.
/bin/busybox --install -s /bin
export PATH=/bin

stop() {
  echo "tavlo-guest: $*" >&2
  grep -q " /job " /proc/mounts 2>/dev/null && echo "$*" >/job/setup-error
  sync
  reboot -f
}

mount -t proc proc /proc || stop "cannot mount /proc"
mount -t sysfs sysfs /sys || stop "cannot mount /sys"
mount -t devtmpfs devtmpfs /dev || stop "cannot mount /dev"
for m in $(cat /modules/order); do
  insmod "/modules/$m.ko" || stop "cannot load $m"
done
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 job /job || stop "cannot mount the job folder"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,ro host /host || stop "cannot mount the host's root"

# The host's own /dev, /proc, /sys, /tmp and /run stay hidden: every device
# node the job opens is the guest's.
mount -t devtmpfs devtmpfs /host/dev || stop "cannot mount /dev in the host's root"
mkdir -p /host/dev/pts /host/dev/shm
mount -t devpts devpts /host/dev/pts || stop "cannot mount /dev/pts"
mount -t tmpfs tmpfs /host/dev/shm || stop "cannot mount /dev/shm"
mount -t proc proc /host/proc || stop "cannot mount /proc in the host's root"
mount -t sysfs sysfs /host/sys || stop "cannot mount /sys in the host's root"
# Folders under the host's /tmp that the job needs (vm.sh lists them) are
# bound aside first and back into the guest's own /tmp after.
mkdir -p /keep
n=0
while IFS= read -r dir; do
  n=$((n + 1))
  mkdir -p "/keep/$n"
  mount --bind "/host$dir" "/keep/$n" || stop "cannot keep $dir in view"
done </job/keep-in-tmp
mount -t tmpfs tmpfs /host/tmp || stop "cannot mount /tmp"
n=0
while IFS= read -r dir; do
  n=$((n + 1))
  mkdir -p "/host$dir" && mount --bind "/keep/$n" "/host$dir" || stop "cannot show $dir in /tmp"
done </job/keep-in-tmp
mount -t tmpfs -o mode=755 tmpfs /host/run || stop "cannot mount /run"
mkdir -m 700 /host/run/user
# /var/lock is /run/lock, where ser2net takes its UUCP lock on a port.
mkdir -m 1777 /host/run/lock
cp /job/job.sh /host/run/tavlo-job.sh || stop "no job"

# The adapter shows up once the USB bus has been walked.
if grep -qw tavlo.usb=1 /proc/cmdline; then
  n=0
  while [ ! -c /dev/ttyUSB0 ]; do
    n=$((n + 1))
    [ "$n" -le 200 ] || stop "no /dev/ttyUSB0 after 20 s"
    sleep 0.1
  done
fi

cut -d' ' -f1 /proc/uptime >/job/booted
chroot /host /bin/bash /run/tavlo-job.sh >/job/output 2>&1 </dev/null
echo $? >/job/status.tmp
mv /job/status.tmp /job/status
sync
reboot -f
