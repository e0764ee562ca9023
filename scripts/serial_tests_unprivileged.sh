#!/usr/bin/env bash
# The serial tests once more, as a user without privileges, so that a test
# that passes only as root shows: a tty marked exclusive refuses everyone
# else, priorities cannot be raised, /dev and /proc answer differently.
# As root the tests run as the system user tavlo-test (made here if it is
# missing, with no home and no login); as anyone else they have run as that
# user already, and nothing is done.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
if [ "$(id -u)" -ne 0 ]; then
  echo "serial tests as an ordinary user: already run as $(id -un)"
  exit 0
fi
user=tavlo-test
id "$user" >/dev/null 2>&1 ||
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
# Copied to a folder of their own: the build may lie where that user cannot
# reach (under /root, say). The programs need nothing else from the build.
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
chmod 755 "$copy"
for program in tavlo_serial_tests tavlo_serial_allocation_tests tavlo_serial_net_tests; do
  install -m 755 "$build/tests/serial/$program" "$copy/"
  echo "== $program as $user"
  (cd "$copy" && runuser -u "$user" -- "./$program" --gtest_brief=1)
done
