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
# the test command through the verdict on the last line.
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

# ---- Windows and OS/2 builds of the platform layer ---------------------------------------
# Windows: cross-compiled with mingw-w64 and tested under wine, in a private prefix inside the
# build directory (WINEDEBUG=-all). OS/2: compiled here against its stand-in layer, with the
# sanitizers. Both run the end-to-end batch against the scripted server built above. A wine
# that cannot start fails these tests; nothing is skipped. Runs even when the checks above
# failed; the last line gives the verdict of all of them.
cross_need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || cross_need+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null 2>&1 || cross_need+=(wine wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || cross_need+=(googletest)
if [ ${#cross_need[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" = 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${cross_need[@]}" >/dev/null
fi
scripted_server="$PWD/build-test/tests/support/scripted_ftp_server"
cross_status=0

cmake -S . -B build-test-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DPELLUX_PLATFORM=windows -DCMAKE_BUILD_TYPE=Debug \
  -DPELLUX_SCRIPTED_SERVER="$scripted_server" >/dev/null &&
  cmake --build build-test-windows -j "$jobs" &&
  ctest --test-dir build-test-windows --output-on-failure -j "$jobs" || cross_status=1
# wineserver lingers a few seconds after its last program; wait for it to end.
WINEPREFIX="$PWD/build-test-windows/wineprefix" wineserver -w || true

cmake -S . -B build-test-os2 -DPELLUX_PLATFORM=os2 -DCMAKE_BUILD_TYPE=Debug -DPELLUX_SANITIZE=ON \
  -DPELLUX_SCRIPTED_SERVER="$scripted_server" >/dev/null &&
  cmake --build build-test-os2 -j "$jobs" &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-test-os2 --output-on-failure -j "$jobs" || cross_status=1

[ "$fuzz_status" -eq 0 ] && [ "$valgrind_status" -eq 0 ] && [ "$cross_status" -eq 0 ]
