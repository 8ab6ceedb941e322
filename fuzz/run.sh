#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs every target at once
# for a bounded time, each from a copy of its seed corpus. Fails when any target finds a
# crash, a broken invariant, a leak or a hang; the input is then in <build>/runs/<target>/.
# The long mode runs each target for an hour (all at once, so an hour in all), on request only:
# the test command keeps its short runs. Targets may be named to run only those.
# usage: fuzz/run.sh [seconds per target (default 30) | --long] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
[ "$seconds" = --long ] && seconds=3600
[ $# -gt 0 ] && shift
chosen=("$@")
build=${PELLUX_FUZZ_BUILD:-build-fuzz}
compiler=$(command -v clang++-14 || command -v clang++)

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

runs=$build/runs
rm -rf "$runs"
targets=()
pids=()
for source in fuzz/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  if [ ${#chosen[@]} -gt 0 ] && ! printf '%s\n' "${chosen[@]}" | grep -qx "$target"; then
    continue
  fi
  mkdir -p "$runs/$target/corpus"
  cp fuzz/corpus/"$target"/* "$runs/$target/corpus/"
  options=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048
           -print_final_stats=1 -artifact_prefix="$runs/$target/")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/$target" "${options[@]}" "$runs/$target/corpus" >"$runs/$target.log" 2>&1 &
  targets+=("$target")
  pids+=($!)
done

failed=0
printf '%-26s %12s %10s %8s  %s\n' target runs exec/s corpus result
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log=$runs/$target.log
  total=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  corpus=$(find "$runs/$target/corpus" -type f | wc -l)
  result=ok
  if [ "$status" -ne 0 ]; then
    result="FAILED (exit $status), log $log"
    failed=1
  fi
  printf '%-26s %12s %10s %8s  %s\n' "$target" "${total:-?}" "${speed:-?}" "$corpus" "$result"
done
if [ "$failed" -ne 0 ]; then
  for target in "${targets[@]}"; do
    if grep -qE 'ERROR: libFuzzer|invariant broken|runtime error|ERROR: AddressSanitizer' \
        "$runs/$target.log"; then
      echo "--- $target"
      grep -E -A12 'invariant broken|runtime error|ERROR: (libFuzzer|AddressSanitizer)' \
        "$runs/$target.log" | head -40
      ls "$runs/$target"/crash-* "$runs/$target"/leak-* "$runs/$target"/timeout-* \
        "$runs/$target"/oom-* 2>/dev/null || true
    fi
  done
fi
exit "$failed"
