#!/usr/bin/env bash
# Builds the Debian package from a release build without tests and checks it: every file the
# install rules install is in the package and nothing else (the TLS and digest modules included),
# the dependencies are declared, and the program unpacked into a scratch root runs, names its
# version and TLS library, shows its manual page cleanly and, given the test build's end-to-end
# tests, runs a share of them as the program under test.
# usage: tests/package/check.sh   (PELLUX_PACKAGE_BUILD: the build folder, default build-package;
#        PELLUX_E2E_TESTS: the test_e2e program of a test build, to run against the package's)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${PELLUX_PACKAGE_BUILD:-$PWD/build-package}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELLUX_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/pellux_*.deb
(cd "$build" && cpack -G DEB)
package=$(ls "$build"/pellux_*.deb)
echo "package: $package"

work=$(mktemp -d /tmp/pellux-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

# What the install rules install, under the package's prefix, against what the package holds.
DESTDIR="$work/expected" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/expected" && find . -type f | sort) >"$work/expected.list"
dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $NF}' | sort >"$work/packaged.list"
diff -u "$work/expected.list" "$work/packaged.list" || fail "contents differ from the install rules"
for file in ./usr/bin/pellux ./usr/share/man/man1/pellux.1; do
  grep -qxF "$file" "$work/packaged.list" || fail "$file is missing"
done

depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
# libssl3 for the TLS module and the digest module's OpenSSL digests, zlib1g for its CRC-32.
for library in libc6 libssl3 zlib1g; do
  [[ ", $depends," == *", $library"[\ ,]* ]] || fail "$library is not declared"
done

# The declared C library must be enough for what the installed binaries ask of it: a symbol
# version above it (or the packed-relocation marker, glibc 2.36) fails at start on a system that
# the package's dependencies let it install on.
highest_glibc() {
  find "$1" -type f \( -name pellux -o -name '*.so' \) -exec readelf -V {} + |
    grep -oE 'Name: GLIBC_(2\.[0-9]+|ABI_DT_RELR)' | sed -e 's/.*GLIBC_//' -e 's/ABI_DT_RELR/2.36/' |
    sort -V | tail -n 1
}
declared=$(grep -oE 'libc6 \(>= [0-9.]+' <<<"$depends" | grep -oE '[0-9.]+$')
needed=$(highest_glibc "$work/expected")
echo "C library: declared $declared, needed $needed"
[ "$(printf '%s\n' "$needed" "$declared" | sort -V | tail -n 1)" = "$declared" ] ||
  fail "the binaries need glibc $needed, the package declares $declared"

# The program loads the C library and nothing else: each further library is peak memory in
# every run (libm, for one rounding, was 300 KB). OpenSSL and zlib stay in the modules.
readelf -d "$build/pellux" | awk '/\(NEEDED\)/ {gsub(/[][]/, "", $NF); print $NF}' >"$work/needed.list"
echo "Needed: $(paste -sd' ' "$work/needed.list")"
grep -vqE '^(libc\.so\.6|ld-linux.*)$' "$work/needed.list" &&
  fail "the program needs more than the C library: $(paste -sd' ' "$work/needed.list")"

dpkg -x "$package" "$work/root"
set +e
"$work/root/usr/bin/pellux" >"$work/usage.txt"
status=$?
set -e
[ "$status" = 1 ] || fail "the unpacked program exited with $status without arguments, not 1"
grep -q '^Pellux v0.96 - FTP batch command utility.$' "$work/usage.txt" ||
  fail "the unpacked program printed no banner"
# --version of the unpacked program: the package's version, the platform and the TLS library,
# which is OpenSSL 3 exactly when the package holds the TLS module.
"$work/root/usr/bin/pellux" --version >"$work/version.txt" || fail "--version exited with $?"
cat "$work/version.txt"
mapfile -t printed <"$work/version.txt"
tls='^TLS library: none$'
grep -q '/pellux_tls\.so$' "$work/packaged.list" && tls='^TLS library: OpenSSL 3\.[0-9.]+$'
[ "${#printed[@]}" = 3 ] || fail "--version printed ${#printed[@]} lines, not 3"
[ "${printed[0]}" = "pellux $(dpkg-deb -f "$package" Version)" ] ||
  fail "--version names another version than the package's"
[ "${printed[1]}" = "Platform: linux ($(uname -m))" ] || fail "--version names another platform"
[[ "${printed[2]}" =~ $tls ]] || fail "--version does not match $tls"
mandoc -T lint "$work/root/usr/share/man/man1/pellux.1" || fail "the manual page has lint findings"

# The program that ships (-Os, unused sections dropped, libstdc++ linked in) runs real batches:
# every handler's cases against the scripted server and vsftpd, the session run with its failure
# file, lists over parallel sessions, TLS through the unpacked module, and the signal exits.
# Four shards at once keep it to a few seconds; each test has its own folder and ports.
if [ -n "${PELLUX_E2E_TESTS:-}" ]; then
  [ -x "$PELLUX_E2E_TESTS" ] || fail "no end-to-end tests at $PELLUX_E2E_TESTS"
  filter='Handlers.*:SessionRun.*:ParallelScripted.*:ParallelVsftpd.*:Signals.*'
  filter+=':TlsVsftpd.EveryTransferKindInPassiveAndActiveModeOverExplicitTls'
  shards=4
  pids=()
  for shard in $(seq 0 $((shards - 1))); do
    PELLUX_E2E_PROGRAM="$work/root/usr/bin/pellux" GTEST_TOTAL_SHARDS=$shards \
      GTEST_SHARD_INDEX=$shard "$PELLUX_E2E_TESTS" --gtest_filter="$filter" --gtest_brief=1 \
      >"$work/e2e-$shard.log" 2>&1 &
    pids+=($!)
  done
  passed=0
  for shard in "${!pids[@]}"; do
    if ! wait "${pids[$shard]}"; then
      cat "$work/e2e-$shard.log"
      fail "end-to-end tests of the packaged program failed (shard $shard)"
    fi
    ran=$(grep -oE '^\[  PASSED  \] [0-9]+' "$work/e2e-$shard.log" | grep -oE '[0-9]+$' || echo 0)
    passed=$((passed + ran))
  done
  # A filter that matched nothing would pass without running anything.
  [ "$passed" -gt 50 ] || fail "only $passed end-to-end tests ran against the packaged program"
  echo "end-to-end tests against the packaged program: $passed passed"
fi
echo "package check passed"
