#!/usr/bin/env bash
# Builds the pure modules natively with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs their unit tests, then runs each fuzz target
# for a bounded time from its committed seed corpus. Any failure or crash fails
# the script. Usage: scripts/host-tests.sh [build-dir]   (default build/host)
# FUZZ_SECONDS sets the time per fuzz target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=$(realpath -m "${1:-build/host}")
fuzz_seconds=${FUZZ_SECONDS:-30}
fuzz_targets=(device_descriptor_fuzz machine_id_fuzz)

CXX=clang++ cmake -S tests/host -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" >/dev/null
(cd "$build_dir" && ctest --output-on-failure)

passed=0
failed=0
for target in "${fuzz_targets[@]}"; do
  work="$build_dir/fuzz/$target"
  log="$work/fuzz.log"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  # New inputs go to the build tree's corpus; the committed seeds are only read.
  if "$build_dir/$target" -max_total_time="$fuzz_seconds" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work/corpus" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
    coverage=$(sed -n 's/^#[0-9]*[[:space:]]*DONE[[:space:]]*cov: \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    echo "$target: ${runs:-?} runs in ${fuzz_seconds} s, coverage ${coverage:-?}, no failure"
    passed=$((passed + 1))
  else
    echo "$target: FAILED (log: $log)"
    # The sanitizer's or libFuzzer's report with its stack, then the end of the log.
    grep -m 1 -A 20 -E 'ERROR: |runtime error|deadly signal' "$log" || true
    tail -n 8 "$log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
