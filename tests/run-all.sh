#!/usr/bin/env bash
# Checks the format of every tracked C++ file, then builds and runs every test: the Linux build
# with AddressSanitizer and UndefinedBehaviorSanitizer (unit tests, end-to-end tests against the
# scripted server and vsftpd, fault injection), the fuzz targets, a few batches under valgrind,
# and the Windows (mingw-w64 + wine) and OS/2 (stand-in layer) builds. Installs the test-only
# packages that are missing. The last line is the verdict; the exit code is non-zero when
# anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# ---- Test-only packages -------------------------------------------------------------------
need=()
[ -x /usr/sbin/vsftpd ] || need+=(vsftpd)
command -v clang++-14 >/dev/null 2>&1 || need+=(clang-14)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
command -v valgrind >/dev/null 2>&1 || need+=(valgrind)
command -v clang-format-14 >/dev/null 2>&1 || need+=(clang-format-14)
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null 2>&1 || need+=(wine wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
if [ ${#need[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" = 0 ] || as_root=(sudo)
  echo "Installing test-only packages: ${need[*]}"
  "${as_root[@]}" apt-get update -qq &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" \
      >/dev/null || { echo "FAILED: installing ${need[*]}"; exit 1; }
fi

failed=()

# ---- Format of every tracked C++ file (clang-format 14, the repo's .clang-format) -----------
# Without a file list (no git checkout) the stage fails rather than passing over nothing.
unformatted=()
if sources=$(git ls-files -- '*.cpp' '*.h') && [ -n "$sources" ]; then
  while IFS= read -r file; do
    clang-format-14 --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
  done <<<"$sources"
else
  unformatted+=("(no tracked C++ files found: is this a git checkout?)")
fi
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted with clang-format-14 (run clang-format-14 -i on them):"
  printf '  %s\n' "${unformatted[@]}"
  failed+=("format")
fi

# ---- Linux build with the sanitizers --------------------------------------------------------
if cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DPELLUX_SANITIZE=ON >/dev/null &&
   cmake --build build-test -j "$jobs"; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-test --output-on-failure -j "$jobs" || failed+=("linux tests")
else
  failed+=("linux build")
fi

# ---- Fuzz targets (30 s each, all at once) beside the valgrind batches ----------------------
fuzz_log=$(mktemp)
bash fuzz/run.sh 30 >"$fuzz_log" 2>&1 &
fuzz_pid=$!
bash tests/valgrind/run.sh || failed+=("valgrind")
wait "$fuzz_pid" || failed+=("fuzzing")
cat "$fuzz_log"
rm -f "$fuzz_log"

# ---- Windows and OS/2 builds of the platform layer --------------------------------------------
# Windows: cross-compiled with mingw-w64 and tested under wine in a private prefix inside the
# build directory (WINEDEBUG=-all); a wine that cannot start fails these tests, nothing is
# skipped. OS/2: compiled here against its stand-in layer, with the sanitizers. Both run the
# end-to-end batch against the scripted server built above.
scripted_server="$PWD/build-test/tests/support/scripted_ftp_server"
if cmake -S . -B build-test-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
     -DPELLUX_PLATFORM=windows -DCMAKE_BUILD_TYPE=Debug \
     -DPELLUX_SCRIPTED_SERVER="$scripted_server" >/dev/null &&
   cmake --build build-test-windows -j "$jobs"; then
  ctest --test-dir build-test-windows --output-on-failure -j "$jobs" || failed+=("windows tests")
else
  failed+=("windows build")
fi
# wineserver lingers a few seconds after its last program; wait for it to end.
WINEPREFIX="$PWD/build-test-windows/wineprefix" wineserver -w || true

if cmake -S . -B build-test-os2 -DPELLUX_PLATFORM=os2 -DCMAKE_BUILD_TYPE=Debug \
     -DPELLUX_SANITIZE=ON -DPELLUX_SCRIPTED_SERVER="$scripted_server" >/dev/null &&
   cmake --build build-test-os2 -j "$jobs"; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-test-os2 --output-on-failure -j "$jobs" || failed+=("os2 tests")
else
  failed+=("os2 build")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test stages passed: format, linux, fuzzing, valgrind, windows, os2."
