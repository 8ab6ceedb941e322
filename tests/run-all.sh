#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
# Installs the test-only packages (vsftpd) when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v vsftpd >/dev/null 2>&1 || [ -x /usr/sbin/vsftpd ] || need+=(vsftpd)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  fi
fi

jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DPELLUX_SANITIZE=ON >/dev/null
cmake --build build-test -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-test --output-on-failure -j "$jobs"

# ---- Fuzz targets and valgrind ----------------------------------------------------------
# Every fuzz target runs 30 seconds under ASan and UBSan (all at once, fuzz/run.sh), while a
# few whole batches run under valgrind memcheck (tests/valgrind/run.sh). Either failing fails
# the test command.
fuzz_need=()
command -v clang++-14 >/dev/null 2>&1 || fuzz_need+=(clang-14)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || fuzz_need+=(libclang-rt-14-dev)
command -v valgrind >/dev/null 2>&1 || fuzz_need+=(valgrind)
if [ ${#fuzz_need[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" = 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${fuzz_need[@]}" >/dev/null
fi
fuzz_log=$(mktemp)
bash fuzz/run.sh 30 >"$fuzz_log" 2>&1 &
fuzz_pid=$!
valgrind_status=0
bash tests/valgrind/run.sh || valgrind_status=$?
fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
cat "$fuzz_log"
rm -f "$fuzz_log"
[ "$fuzz_status" -eq 0 ] && [ "$valgrind_status" -eq 0 ]
