#!/usr/bin/env bash
# The two Debian packages: their names, the files they hold, the fields that
# matter, and lintian (errors and warnings fail the test).
# Usage: packages_test.sh PACKAGES_DIR VERSION LIBDIR CONFIG DESIGNED_PORT
# (CONFIG: the build type in lower case, as the exported targets file names it)
set -euo pipefail
dir=$1 version=$2 libdir=$3 config=$4 port=$5
arch=$(dpkg --print-architecture)
panel=$dir/tavlo-pc-link_${version}_${arch}.deb
dev=$dir/libtavlo-serial-dev_${version}_${arch}.deb

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for deb in "$panel" "$dev"; do
  [ -f "$deb" ] || fail "no $(basename "$deb") in $dir: $(ls "$dir")"
done
[ "$(ls "$dir"/*.deb | wc -l)" = 2 ] || fail "expected exactly two packages: $(ls "$dir"/*.deb)"

# The files (not the folders) a package holds, one path a line, sorted.
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort; }

check_files() {
  local deb=$1 expected
  expected=$(sort)
  diff <(echo "$expected") <(files_of "$deb") >"$dir/files.diff" ||
    fail "$(basename "$deb") does not hold the expected files (- expected, + found):
$(cat "$dir/files.diff")"
}

usb_builds=(ttyUSB0 ttyACM0)
check_files "$panel" <<EOF2
/usr/bin/tavlo-pc-link
/usr/share/applications/tavlo-pc-link.desktop
/usr/share/doc/tavlo-pc-link/changelog.gz
/usr/share/doc/tavlo-pc-link/copyright
/usr/share/icons/hicolor/32x32/apps/tavlo-pc-link.png
/usr/share/man/man1/tavlo-pc-link.1.gz
/usr/share/metainfo/invalid.orvandel.TavloPcLink.metainfo.xml
$(for device in "${usb_builds[@]}"; do
  echo "/usr/bin/tavlo-pc-link-$device"
  echo "/usr/share/applications/tavlo-pc-link-$device.desktop"
  echo "/usr/share/man/man1/tavlo-pc-link-$device.1.gz"
done)
EOF2

example=/usr/share/doc/libtavlo-serial-dev/examples/serial-monitor
check_files "$dev" <<EOF2
/usr/include/tavlo-serial/com_error.h
/usr/include/tavlo-serial/com_port.h
/usr/include/tavlo-serial/com_types.h
/usr/include/tavlo-serial/component.h
/usr/include/tavlo-serial/event_slot.h
/usr/include/tavlo-serial/hand_over.h
/usr/$libdir/libtavlo-serial.a
/usr/$libdir/cmake/TavloSerial/TavloSerialConfig.cmake
/usr/$libdir/cmake/TavloSerial/TavloSerialConfigVersion.cmake
/usr/$libdir/cmake/TavloSerial/TavloSerialTargets.cmake
/usr/$libdir/cmake/TavloSerial/TavloSerialTargets-$config.cmake
/usr/$libdir/pkgconfig/tavlo-serial.pc
/usr/share/doc/libtavlo-serial-dev/changelog.gz
/usr/share/doc/libtavlo-serial-dev/copyright
/usr/share/doc/libtavlo-serial-dev/serial-component.md
$(cd "$(dirname "$0")/../../examples/serial-monitor" && ls | sed "s|^|$example/|")
EOF2

field() { dpkg-deb -f "$1" "$2"; }

# Dependencies come from the program's libraries (dpkg-shlibdeps). The
# packages that hold those libraries are named differently by each Debian
# release (libqt6core6 on 12, libqt6core6t64 on 13), so they are looked up
# here, from the libraries the packaged program loads, by their sonames.
depends=$(field "$panel" Depends)
depends_names=$(sed 's/ ([^)]*)//g; s/, /\n/g; s/ | /\n/g' <<<"$depends")
unpacked=$dir/unpacked
rm -rf "$unpacked" && dpkg-deb -x "$panel" "$unpacked"
needed=$(objdump -p "$unpacked/usr/bin/tavlo-pc-link" | awk '$1 == "NEEDED" {print $2}')
for soname in libc.so.6 libstdc++.so.6 libQt6Core.so.6 libQt6Gui.so.6 libQt6Widgets.so.6; do
  grep -qxF "$soname" <<<"$needed" || fail "tavlo-pc-link does not load $soname: $needed"
done
# owner_of PATH: the installed package holding PATH, whichever of its names
# (through /usr or not, the link or its target) dpkg recorded.
owner_of() {
  local real candidate owner
  real=$(readlink -f "$1")
  for candidate in "$1" "$real" "${1#/usr}" "${real#/usr}" "/usr${1#/usr}" "/usr${real#/usr}"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | grep -v "^diversion by" | head -n 1) && [ -n "$owner" ] && break
  done
  [ -n "$owner" ] || return 1
  owner=${owner%%: *}
  echo "${owner%%:*}"
}
loaded=$(ldd "$unpacked/usr/bin/tavlo-pc-link")
for soname in $needed; do
  # "lib => path (address)", or the dynamic loader's own "path (address)".
  path=$(awk -v lib="$soname" '$1 == lib && $2 == "=>" {print $3} $1 ~ "/" lib "$" {print $1}' <<<"$loaded")
  [ -n "$path" ] && [ "$path" != "not" ] || fail "$soname, which tavlo-pc-link loads, is not found here: $loaded"
  package=$(owner_of "$path") || fail "no installed package holds $path"
  grep -qxF "$package" <<<"$depends_names" ||
    fail "tavlo-pc-link loads $soname from $package but does not depend on it: $depends"
done
# The description names the port this build opens.
# (Read whole first: grep -q leaving early would break dpkg-deb's pipe.)
description=$(field "$panel" Description)
grep -qxF "   $port" <<<"$description" ||
  fail "the description does not name the port $port: $description"
# The USB builds (usb_builds_panel_test.sh runs them): each has a menu entry
# that names its port and starts it, and a manual page, the panel's, through
# a link.
manual=$(zcat "$unpacked/usr/share/man/man1/tavlo-pc-link.1.gz")
for device in "${usb_builds[@]}"; do
  program=tavlo-pc-link-$device
  entry=$unpacked/usr/share/applications/$program.desktop
  grep -qxF "Name=Tavlo PC Link (/dev/$device)" "$entry" || fail "$program's menu entry does not name /dev/$device: $(cat "$entry")"
  grep -qxF "Exec=$program" "$entry" || fail "$program's menu entry does not start it: $(cat "$entry")"
  [ "$(readlink "$unpacked/usr/share/man/man1/$program.1.gz")" = tavlo-pc-link.1.gz ] ||
    fail "$program's manual page is not a link to the panel's"
  grep -qF "/dev/$device" <<<"$description" || fail "the description does not name /dev/$device: $description"
  grep -qF "$program" <<<"$manual" || fail "the manual page does not name $program"
done
[ "$(field "$dev" Section)" = libdevel ] || fail "libtavlo-serial-dev is in section $(field "$dev" Section)"
[ -z "$(field "$dev" Depends)" ] || fail "the static library package depends on $(field "$dev" Depends)"

# Lintian, once for both packages; it says why it fails.
lintian_out=$dir/lintian.txt
# The description shows the port whole on its own line; a test build's port
# lies under the build tree, whose path may be longer than a description line.
suppress=()
((${#port} <= 70)) || suppress=(--suppress-tags extended-description-line-too-long)
if ! lintian --fail-on error,warning --display-info "${suppress[@]}" "$panel" "$dev" >"$lintian_out" 2>&1; then
  cat "$lintian_out" >&2
  fail "lintian reports errors or warnings"
fi
cat "$lintian_out"
echo "PASS: both packages hold what they should, and lintian reports no error or warning"
