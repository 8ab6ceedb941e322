#!/usr/bin/env bash
# Checks the format of every tracked C++ file, then builds and runs every test: the Linux build
# with AddressSanitizer and UndefinedBehaviorSanitizer (unit tests, end-to-end tests against the
# scripted server and vsftpd, fault injection), the tests that run sessions on threads built
# with ThreadSanitizer, the fuzz targets, a few batches under valgrind,
# the Windows (mingw-w64 + wine) and OS/2 (stand-in layer) builds, and the Debian package.
# Installs the build dependency and the test-only packages that are missing, waiting for the
# package manager's lock when another program holds it. Build and test output goes to
# build-logs/, one file per stage; the console gets one line per stage, every failure in full,
# and why each skipped test was skipped. The last line is the verdict; the exit code is
# non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=$PWD/build-logs
rm -rf "$logs"
mkdir -p "$logs"
failed=()

# ---- Build dependencies and test-only packages -----------------------------------------------
need=()
# The one build dependency beyond the compiler: the header-only JSON library of the report.
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -x /usr/sbin/vsftpd ] || need+=(vsftpd)
command -v curl >/dev/null 2>&1 || need+=(curl)
# The network-fault test: a vde wire between namespaces (packet loss, duplicates, reordering).
command -v wirefilter >/dev/null 2>&1 || need+=(vde-wirefilter)
command -v vde_switch >/dev/null 2>&1 || need+=(vde-switch)
command -v ip >/dev/null 2>&1 || need+=(iproute2)
command -v clang++-14 >/dev/null 2>&1 || need+=(clang-14)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
command -v valgrind >/dev/null 2>&1 || need+=(valgrind)
command -v clang-format-14 >/dev/null 2>&1 || need+=(clang-format-14)
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null 2>&1 || need+=(wine wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
# The package stage: dpkg-shlibdeps for the declared dependencies, mandoc for the manual page.
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
command -v mandoc >/dev/null 2>&1 || need+=(mandoc)
# FTPS: OpenSSL for the TLS module and the certificates the tests make.
dpkg -s libssl-dev >/dev/null 2>&1 || need+=(libssl-dev)
# zlib for the digest module's CRC-32.
dpkg -s zlib1g-dev >/dev/null 2>&1 || need+=(zlib1g-dev)
command -v openssl >/dev/null 2>&1 || need+=(openssl)
# The FTPS fault server and pyftpdlib as a second FTPS server run on the system's Python.
[ -x /usr/bin/python3 ] || need+=(python3)
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || need+=(python3-pyftpdlib)
/usr/bin/python3 -c 'import OpenSSL' 2>/dev/null || need+=(python3-openssl)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing missing packages: ${need[*]}"
  PELLUX_APT_LOG=$logs/packages.log bash tests/install-packages.sh "${need[@]}" ||
    { echo "FAILED: installing ${need[*]} (see above)"; exit 1; }
fi
# proftpd, pure-ftpd and inetutils ftpd conflict as packages: unpacked into the project, not
# installed.
if [ ! -f tests/servers/unpacked/.complete ]; then
  echo "Unpacking the test servers proftpd, pure-ftpd and inetutils ftpd"
  PELLUX_APT_LOG=$logs/servers.log bash tests/servers/install.sh ||
    { echo "FAILED: unpacking the test servers ($logs/servers.log)"; cat "$logs/servers.log"; exit 1; }
fi

# ---- Helpers for the stages -------------------------------------------------------------------

# Configures and builds into a folder; the output goes to build-logs/<name>-build.log. A failed
# build shows that log without its progress lines; a warning fails the stage too, since a build
# is to be warning-free.
build() {
  local name=$1 folder=$2
  shift 2
  local log=$logs/$name-build.log
  if ! { cmake -S . -B "$folder" "$@" && cmake --build "$folder" -j "$jobs"; } >"$log" 2>&1; then
    echo "---- $name: the build failed ($log, without its progress lines):"
    grep -vE '^\[ *[0-9]+%\] (Building|Linking|Built target)|^Scanning dependencies' "$log"
    failed+=("$name build")
    return 1
  fi
  if grep -q 'warning:' "$log"; then
    echo "---- $name: the build gave warnings ($log):"
    grep 'warning:' "$log"
    failed+=("$name warnings")
  fi
  return 0
}

# The reasons of the tests that did not run, from ctest's JUnit file: the text GoogleTest prints
# after "Skipped", else ctest's own reason (a fixture that failed, for example).
skip_reasons() {
  awk '
    function unescape(s) {
      gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'\''", s); gsub(/&lt;/, "<", s)
      gsub(/&gt;/, ">", s); gsub(/&amp;/, "\\&", s); return s
    }
    /<testcase / {
      match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
      notrun = $0 ~ /status="notrun"/; grab = 0; reason = ""; next
    }
    notrun && /<skipped message=/ {
      match($0, /message="[^"]*"/); fallback = substr($0, RSTART + 9, RLENGTH - 10); next
    }
    notrun && /: Skipped$/ { grab = 1; next }
    notrun && grab && /^\[  SKIPPED \]/ { grab = 0; next }
    notrun && grab { reason = reason (reason == "" ? "" : " ") $0; next }
    /<\/testcase>/ && notrun {
      print "  skipped " unescape(name) ": " unescape(reason != "" ? reason : fallback)
      notrun = 0
    }' "$1"
}

# Runs a build's tests (further arguments go to ctest); the output goes to
# build-logs/<name>-tests.log. Prints the summary, every failed test with its whole output, and
# the reason of every skipped test.
run_tests() {
  local name=$1 folder=$2
  shift 2
  local log=$logs/$name-tests.log junit=$logs/$name-tests.xml
  ctest --test-dir "$folder" --output-on-failure -j "$jobs" --output-junit "$junit" "$@" \
    >"$log" 2>&1
  local status=$?
  echo "$name: $(grep -E '^[0-9]+% tests passed' "$log" || echo 'no test summary') ($log)"
  if [ "$status" != 0 ]; then
    echo "---- $name: failed tests, with their output:"
    grep -vE '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$log"
    failed+=("$name tests")
  fi
  [ -f "$junit" ] && skip_reasons "$junit"
  return 0
}

# Runs a script whose output goes to build-logs/<name>.log; shows that log in full on failure.
run_logged() {
  local name=$1
  shift
  local log=$logs/$name.log
  if "$@" >"$log" 2>&1; then
    echo "$name: passed ($log)"
  else
    echo "---- $name: failed ($log):"
    cat "$log"
    failed+=("$name")
  fi
}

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
else
  echo "format: every tracked C++ file is formatted"
fi

# ---- Linux build with the sanitizers --------------------------------------------------------
if build linux build-test -DCMAKE_BUILD_TYPE=Debug -DPELLUX_SANITIZE=ON; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests linux build-test
fi

# ---- The tests that run sessions on threads, under ThreadSanitizer ---------------------------
# Lists over several sessions (scripted server and vsftpd, with retries, the report, TLS and an
# interrupt mid-list), the runners fed from memory, the condition they wait on and the
# per-thread output captures, in a build of their own. A program
# stops at its first report with exit code 66, and every report is kept in build-logs/tsan/,
# since a test need not look at the exit code of each program it runs: any report fails the
# stage, and so does a run of no test at all. Every test program is built, so that a test of
# any layer is taken in by its name: a test that runs sessions on threads has "Parallel" in it.
threads_tests='Parallel|ListsOverSeveralSecuredSessions|ACaptureKeepsOnlyTheCallingThreads|EntryRunner|Condition\.'
rm -rf "$logs/tsan"
mkdir -p "$logs/tsan"
if build threads build-tsan -DCMAKE_BUILD_TYPE=Debug -DPELLUX_SANITIZE_THREADS=ON; then
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 log_path=$logs/tsan/report suppressions=$PWD/tests/tsan.supp" \
    run_tests threads build-tsan -R "$threads_tests" --no-tests=error
  ran=$(sed -nE 's/^[0-9]+% tests passed, [0-9]+ tests failed out of ([0-9]+)$/\1/p' \
    "$logs/threads-tests.log")
  if [ "${ran:-0}" -eq 0 ]; then
    echo "---- threads: no test ran ($logs/threads-tests.log)"
    failed+=("threads ran nothing")
  fi
  if compgen -G "$logs/tsan/report*" >/dev/null; then
    echo "---- threads: ThreadSanitizer reports ($logs/tsan/):"
    cat "$logs"/tsan/report*
    failed+=("threads reports")
  fi
fi

# ---- Fuzz targets (30 s each, all at once) beside the valgrind batches ----------------------
bash fuzz/run.sh 30 >"$logs/fuzzing.log" 2>&1 &
fuzz_pid=$!
run_logged valgrind bash tests/valgrind/run.sh
if wait "$fuzz_pid"; then
  echo "fuzzing: passed ($logs/fuzzing.log)"
else
  echo "---- fuzzing: failed ($logs/fuzzing.log):"
  cat "$logs/fuzzing.log"
  failed+=("fuzzing")
fi

# ---- Windows and OS/2 builds of the platform layer --------------------------------------------
# Windows: cross-compiled with mingw-w64 and tested under wine in a private prefix inside the
# build directory (WINEDEBUG=-all); a wine that cannot start fails these tests, nothing is
# skipped. OS/2: compiled here against its stand-in layer, with the sanitizers. Both run the
# end-to-end batch against the scripted server built above.
scripted_server="$PWD/build-test/tests/support/scripted_ftp_server"
if build windows build-test-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
     -DPELLUX_PLATFORM=windows -DCMAKE_BUILD_TYPE=Debug \
     -DPELLUX_SCRIPTED_SERVER="$scripted_server"; then
  run_tests windows build-test-windows
fi
# wineserver lingers a few seconds after its last program; wait for it to end.
WINEPREFIX="$PWD/build-test-windows/wineprefix" wineserver -w || true

if build os2 build-test-os2 -DPELLUX_PLATFORM=os2 -DCMAKE_BUILD_TYPE=Debug \
     -DPELLUX_SANITIZE=ON -DPELLUX_SCRIPTED_SERVER="$scripted_server"; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests os2 build-test-os2
fi

# ---- The Debian package: contents, dependencies, an install into a scratch root --------------
run_logged package env PELLUX_E2E_TESTS="$PWD/build-test/tests/test_e2e" bash tests/package/check.sh

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]} (logs in $logs)"
  exit 1
fi
echo "All test stages passed: format, linux, threads, fuzzing, valgrind, windows, os2, package." \
  "Logs in $logs."
