#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the tests and the demo need and
# this machine lacks, and fetches the test guest's kernel (below). Safe to run
# again: it installs only what is missing, and fetches the kernel only when the
# release's current one is not the one in the cache.
set -euo pipefail

# Names without a version wherever Debian has them, so that each release gets
# its own default (Debian 12: clang 14, Qt 6.4; Debian 13: clang 19, Qt 6.8).
packages=(
  build-essential cmake ninja-build pkg-config
  git                          # scripts/check_format.sh lists the tracked files
  python3                      # scripts/tidy.sh reads the compile commands
  clang-format clang-tidy      # house style and static analysis (scripts/check_format.sh, scripts/tidy.sh)
  libgtest-dev                 # serial and simulator tests
  clang libclang-rt-dev        # fuzz targets (libFuzzer, ASan, UBSan)
  qt6-base-dev                 # the panel (Qt 6 Widgets, Qt Test)
  qt6-serialport-dev           # serial-bench compares against QSerialPort
  libfontconfig-dev            # the panel finds its fonts by family
  fonts-wine                   # Tahoma, the metric twin of MS Sans Serif
  fonts-dejavu-core            # last-resort sans-serif
  xvfb xauth xdotool x11-utils # real-window runs and end-to-end tests
  openbox                      # a window manager, so title bars and stacking are real
  wmctrl                       # close requests through the window manager
  imagemagick                  # screenshots of the demo
  weston xwayland qt6-wayland  # the Wayland end-to-end test: a compositor with Xwayland, Qt's Wayland plugin
  # Debian packages (cpack) and their tests
  dpkg-dev file                # dpkg-shlibdeps computes the panel's dependencies; cpack runs file
  lintian
  # The test guest of tests/uart/ (a virtual machine on the kernel's own serial
  # drivers): the machine, a static shell for its initramfs, and the tools that
  # unpack the kernel's modules, which Debian 13 ships compressed
  qemu-system-x86 busybox-static xz-utils zstd
  # A port on another machine: Debian's serial port server (the tests start
  # it with their own configuration, never as a service) and the Python
  # serial library's RFC 2217 client, which the benchmark compares against
  ser2net python3-serial
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # ser2net's package starts and enables its service, whose default
  # configuration serves this machine's own serial ports on the network. The
  # tests run ser2net themselves with their own configuration, so a service
  # installed here is stopped and disabled again.
  if [[ " ${missing[*]} " == *" ser2net "* ]] && [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now ser2net.service || true
  fi
fi

# The test guest's kernel: the image package that linux-image-amd64 depends
# on for this release (never a version written here, so Debian 12 and 13 each
# get their own), downloaded and unpacked, not installed. The cache holds
# vmlinuz, modules/ (that kernel's module tree, as in the package), release
# (the kernel's release string) and package (the package name and version
# it came from, to see when the release has moved on).
guest_cache=/var/cache/tavlo-pc-link/guest
image_package() {
  apt-cache show --no-all-versions linux-image-amd64 2>/dev/null |
    sed -n 's/^Depends: *//p' | head -1 | tr ',|' '\n\n' |
    sed -n 's/^ *\(linux-image-[^ ]*\).*/\1/p' | head -1
}
image=$(image_package)
if [ -z "$image" ]; then
  $SUDO apt-get update -qq
  image=$(image_package)
fi
[ -n "$image" ] || { echo "setup: apt knows no linux-image-amd64 to take the guest's kernel from" >&2; exit 1; }
version=$(apt-cache show --no-all-versions "$image" | sed -n 's/^Version: *//p' | head -1)
wanted="$image $version"
if [ "$(cat "$guest_cache/package" 2>/dev/null)" != "$wanted" ] || [ ! -s "$guest_cache/vmlinuz" ]; then
  echo "Fetching the test guest's kernel: $wanted"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # apt's own user cannot write into this private folder; apt says so and
  # downloads as root, which is what is wanted here.
  (cd "$work" && apt-get download -q "$image=$version" 2> >(grep -v 'unsandboxed' >&2)) ||
    { echo "setup: cannot download $image $version" >&2; exit 1; }
  deb=$(echo "$work"/*.deb)
  [ -f "$deb" ] || { echo "setup: apt-get download left no package in $work" >&2; exit 1; }
  echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
  dpkg-deb -x "$deb" "$work/root"
  # Debian 13's packages put the modules under usr/lib (merged /usr).
  modules=""
  for dir in "$work"/root/lib/modules/* "$work"/root/usr/lib/modules/*; do
    [ -d "$dir" ] && modules=$dir && break
  done
  [ -n "$modules" ] || { echo "setup: $deb holds no modules" >&2; exit 1; }
  release=$(basename "$modules")
  staged="$work/guest"
  mkdir -p "$staged"
  cp "$work/root/boot/vmlinuz-$release" "$staged/vmlinuz"
  mv "$modules" "$staged/modules"
  echo "$release" >"$staged/release"
  echo "$wanted" >"$staged/package"
  $SUDO mkdir -p "$(dirname "$guest_cache")"
  $SUDO rm -rf "$guest_cache.old"
  [ ! -e "$guest_cache" ] || $SUDO mv "$guest_cache" "$guest_cache.old"
  $SUDO cp -a "$staged" "$guest_cache"
  $SUDO rm -rf "$guest_cache.old"
  echo "Test guest's kernel $release in $guest_cache"
fi
