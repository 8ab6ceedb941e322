#!/usr/bin/env bash
# Files per second on a link with a real round trip: 200 files of 4 KiB downloaded in one
# session from vsftpd, between two network namespaces joined by a vde wire that delays each
# direction by 10 ms (20 ms round trip; the kernel here has no netem). pellux with the
# default switches and /cdelay:0, without and with pipeline, against curl and lftp (with and
# without ftp:sync-mode). Prints the median of the runs of each client; every run is checked
# file by file.
# Usage: bench/round_trips.sh [runs] [files] [one-way delay in ms]   (defaults 3, 200, 10)
# PELLUX_BENCH_SERVER_CPUS and PELLUX_BENCH_CLIENT_CPUS pin the server side and the clients.
# Needs root (namespaces, tap devices, vsftpd's chroot); installs vde2 and the peers.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}; count=${2:-200}; delay=${3:-10}

# shellcheck source=bench/prepare.sh
source bench/prepare.sh vde2:/usr/bin/wirefilter vsftpd:/usr/sbin/vsftpd curl:/usr/bin/curl lftp:/usr/bin/lftp
# shellcheck source=bench/wire.sh
source bench/wire.sh

curl_urls=$(for n in $names; do printf '%s/pub/small/%s ' "$url" "$n"; done)
printf '%s files of 4 KiB, %s ms each way, median of %s runs\n' "$count" "$delay" "$runs"
printf '%-20s %10s %12s\n' client seconds files/s
row pellux "$pellux $url/pub/small /cdelay:0 /get:@$work/list"
row pellux-pipeline "PELLUX_PIPELINE=1 $pellux $url/pub/small /cdelay:0 /get:@$work/list"
row curl "curl -s --remote-name-all $curl_urls"
row lftp "lftp -p $port -e 'cd pub/small; mget *; bye' 10.78.0.2"
row lftp-nosync "lftp -p $port -e 'set ftp:sync-mode off; cd pub/small; mget *; bye' 10.78.0.2"
