#!/usr/bin/env bash
# Installs the named Debian packages with apt-get. An unattended upgrade or another apt-get may
# hold the package manager's lock: this waits up to ten minutes for it; any other failure of
# apt-get ends at once with apt-get's output.
# usage: tests/install-packages.sh PACKAGE...   (PELLUX_APT_LOG: where apt-get's output goes)
set -uo pipefail
log=${PELLUX_APT_LOG:-$(mktemp /tmp/pellux-apt.XXXXXX)}
as_root=()
[ "$(id -u)" = 0 ] || as_root=(sudo)
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=60)
deadline=$((SECONDS + 600))
waiting=
while :; do
  if "${apt[@]}" update -qq >"$log" 2>&1 && "${apt[@]}" install -y -qq "$@" >>"$log" 2>&1; then
    exit 0
  fi
  if ! grep -qE 'Could not get lock|Unable to acquire|Unable to lock' "$log" ||
     [ "$SECONDS" -ge "$deadline" ]; then
    cat "$log"
    exit 1
  fi
  [ -n "$waiting" ] || echo "Waiting for the package manager's lock, held by another program..."
  waiting=1
  sleep 5
done
