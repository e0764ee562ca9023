#!/usr/bin/env bash
# Makes both Debian packages from the build, as the README's cpack does.
# Usage: build_packages.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1 out=$2
rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; echo "FAIL: cpack failed" >&2; exit 1; }
ls "$out"/*.deb
