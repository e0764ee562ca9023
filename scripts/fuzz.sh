#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz and runs
# each for the given number of seconds (default 15), starting from its
# committed seeds in fuzz/corpus/<target>/. Fails on any crash, sanitizer
# report or failed property; the input that failed is kept as
# build/fuzz/artifacts/<target>/crash-*. A longer run, e.g. ten minutes each:
#   scripts/fuzz.sh 600
# Inputs found along the way collect in build/fuzz/corpus/<target>/ (not
# committed). Each run prints its executions, coverage and corpus size.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-15}
targets=(fuzz_str_to_int fuzz_terminator fuzz_names fuzz_reply_decoding fuzz_windows1252 fuzz_device_sim fuzz_telnet)
dir=build/fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTAVLO_FUZZ=ON -DTAVLO_BUILD_PANEL=OFF -DTAVLO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "${targets[@]}"; do
  corpus="$dir/corpus/$target"
  artifacts="$dir/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  log="$dir/$target.log"
  echo "== $target: ${seconds} s"
  # One worker: the machine's cores are shared. New inputs go to the first
  # directory; the committed seeds are only read.
  if ! "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "FAILED: $target (log $log, inputs in $artifacts/)" >&2
    exit 1
  fi
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$target: $execs executions; ${done_line#*DONE }; corpus $(ls "$corpus" | wc -l) files"
done
echo "fuzz: ${#targets[@]} passed, 0 failed"
