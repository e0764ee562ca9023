#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the tests and the demo need and
# this machine lacks. Safe to run again: it installs only what is missing.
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
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
