#!/usr/bin/env bash
# Installs what is missing, checks the house style, builds, runs the static
# analysis (scripts/tidy.sh), and runs every test: the whole suite, then the
# serial tests again under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer, then every fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh

# House style first: it takes a second and a change in another style fails here.
scripts/check_format.sh

jobs=$(nproc)

# The test build's panel is designed for the simulator's port, never for a
# real serial device: the end-to-end tests start the simulator at this path.
# Installed under /usr, as its Debian packages are (the package tests make them).
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVLO_PORT="$root/build/test/sim/port" -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build/test -j "$jobs"
# Static analysis of serial/, panel/ and tools/ on the units just built.
scripts/tidy.sh build/test
ctest --test-dir build/test --output-on-failure -j "$jobs"
scripts/serial_tests_unprivileged.sh build/test

for sanitizer in thread "address;undefined"; do
  dir="build/sanitize-${sanitizer//;/-}"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTAVLO_SANITIZE="$sanitizer" -DTAVLO_BUILD_PANEL=OFF -DTAVLO_BUILD_BENCH=OFF
  # Only what the serial tests run: the simulator and its tests are not rerun here.
  cmake --build "$dir" -j "$jobs" --target tavlo_serial_tests tavlo_serial_allocation_tests tavlo_serial_net_tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$dir" -L serial --output-on-failure -j "$jobs"
done

# The parsers of device bytes and of the panel's and the component's text,
# each fuzzed for a bounded time (scripts/fuzz.sh 600 is the long run).
scripts/fuzz.sh 15
