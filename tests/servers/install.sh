#!/usr/bin/env bash
# Unpacks the real FTP servers the tests run besides vsftpd into tests/servers/unpacked/:
# proftpd (with its module folder, mod_digest and mod_site_misc among them), pure-ftpd and
# inetutils ftpd, and the libraries proftpd needs that the machine may lack. Their Debian
# packages conflict with each other (each is "the" FTP server), so they are fetched with
# apt-get download and unpacked with dpkg -x, never installed: nothing outside this folder
# changes, and no server is started. A second run finds them there and does nothing.
# usage: tests/servers/install.sh   (PELLUX_APT_LOG: where apt-get's output goes)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
target=$here/unpacked
# With the libraries they link that a fresh machine may lack (no harm where it has them).
packages=(proftpd-core pure-ftpd inetutils-ftpd
          libhiredis0.14 libmemcached11 libmemcachedutil2 libhashkit2 libpcre2-posix3
          libsasl2-2 libsodium23 libwrap0)
stamp=$target/.complete
log=${PELLUX_APT_LOG:-/dev/null}

# Tests that start at once may all find the folder missing: one unpacks, the others wait.
exec 9>"$here/.install.lock"
flock -w 600 9
[ -f "$stamp" ] && exit 0

scratch=$(mktemp -d /tmp/pellux-servers.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
if ! apt-get download "${packages[@]}" >>"$log" 2>&1; then
  # A machine whose package lists were never fetched knows none of the names yet.
  apt-get update -qq >>"$log" 2>&1
  apt-get download "${packages[@]}" >>"$log" 2>&1
fi
rm -rf "$target"
mkdir -p "$target"
for package in ./*.deb; do dpkg -x "$package" "$target"; done
for program in usr/sbin/proftpd usr/sbin/pure-ftpd usr/sbin/ftpd usr/bin/pure-pw; do
  [ -x "$target/$program" ] || { echo "install.sh: $program is missing after unpacking" >&2; exit 1; }
done
# The libraries unpacked beside them must be all they lack (the tests run them with this
# folder's library directory in LD_LIBRARY_PATH).
libraries=$target/usr/lib/x86_64-linux-gnu
for program in usr/sbin/proftpd usr/sbin/pure-ftpd usr/sbin/ftpd; do
  if missing=$(LD_LIBRARY_PATH=$libraries ldd "$target/$program" | grep 'not found'); then
    echo "install.sh: $program still lacks libraries: $missing" >&2
    exit 1
  fi
done
ls ./*.deb | sed 's|^\./||' >"$target/packages.txt"
touch "$stamp"
