#!/usr/bin/env bash
# Parallel list downloads on a link with a real round trip: 1000 files of 4 KiB from vsftpd
# between two network namespaces joined by a vde wire that delays each direction by 10 ms, with
# 1, 4 and 8 transfers at once: pellux /parallel:n (default switches and /cdelay:0, without and
# with pipeline) against curl --parallel --parallel-max n and lftp mget -P n. Prints files per
# second (medians) side by side, every run checked file by file, and draws them as an SVG bar
# chart (bench/results/parallel-wire.svg, its rows in parallel-wire.tsv).
# Usage: bench/parallel_wire.sh [runs] [files] [one-way delay in ms] [transfers at once]
#   (defaults 3, 1000, 10, "1 4 8"; "1:1 4 8" runs n = 1 once, the others [runs] times: one run
#   of n = 1 takes about 7 minutes for the four clients)
# PELLUX_BENCH_SERVER_CPUS and PELLUX_BENCH_CLIENT_CPUS pin the server side and the clients.
# Needs root (namespaces, tap devices, vsftpd's chroot); installs vde2 and the peers.
set -euo pipefail
cd "$(dirname "$0")/.."

all_runs=${1:-3}; count=${2:-1000}; delay=${3:-10}; widths=${4:-1 4 8}
chart=bench/results/parallel-wire
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)

# shellcheck source=bench/prepare.sh
source bench/prepare.sh vde2:/usr/bin/wirefilter vsftpd:/usr/sbin/vsftpd curl:/usr/bin/curl lftp:/usr/bin/lftp
# shellcheck source=bench/wire.sh
source bench/wire.sh

has_parallel=no
"$pellux" --help 2>&1 | grep -q 'parallel:' && has_parallel=yes
curl_urls=$(for n in $names; do printf '%s/pub/small/%s ' "$url" "$n"; done)
printf '%s files of 4 KiB, %s ms each way, medians\n' "$count" "$delay"
printf '%-20s %10s %12s\n' client seconds files/s
: > "$work/chart.tsv"
runs_said=""
for width in $widths; do
  n=${width%%:*}; runs=$all_runs
  [ "$width" != "$n" ] && runs=${width#*:}
  runs_said="$runs_said${runs_said:+, }n=$n: $runs"
  echo "n = $n, $runs runs:"
  : > "$work/rows"
  for pipeline in "" PELLUX_PIPELINE=1; do
    name=pellux-p$n
    [ -n "$pipeline" ] && name=pellux-pipeline-p$n
    if [ "$has_parallel" = yes ]; then
      row "$name" "$pipeline $pellux $url/pub/small /cdelay:0 /parallel:$n /get:@$work/list"
    elif [ "$n" = 1 ]; then
      # One session is what a build without the switch does anyway.
      row "$name" "$pipeline $pellux $url/pub/small /cdelay:0 /get:@$work/list"
    else
      printf '%-20s pellux: /parallel not in this build\n' "$name"; printf '%s\tabsent\n' "$name" >> "$work/rows"
    fi
  done
  row "curl-p$n" "curl -s --parallel --parallel-max $n --remote-name-all $curl_urls"
  row "lftp-p$n" "lftp -p $port -e 'cd pub/small; mget -P $n *; bye' 10.78.0.2"
  while IFS=$'\t' read -r name rate; do
    label=-
    case $rate in failed | absent) ;; *) label=$(printf '%.1f files/s' "$rate") ;; esac
    printf '%s at once\t%s\t%s\t%s\n' "$n" "${name%-p"$n"}" "$rate" "$label" >> "$work/chart.tsv"
  done < "$work/rows"
done

load_after=$(cut -d ' ' -f 1-3 /proc/loadavg)
pinning="unpinned"
[ -n "${PELLUX_BENCH_SERVER_CPUS:-}${PELLUX_BENCH_CLIENT_CPUS:-}" ] &&
  pinning="server side on CPU ${PELLUX_BENCH_SERVER_CPUS:-any}, clients on CPU ${PELLUX_BENCH_CLIENT_CPUS:-any}"
mkdir -p "$(dirname "$chart")"
cp "$work/chart.tsv" "$chart.tsv"
bash bench/chart.sh "$chart.tsv" "$chart.svg" \
  "$count files of 4 KiB over a link of $delay ms each way, n transfers at once ($(date -u +%Y-%m-%d))" \
  "runs ($runs_said), medians; load $load_before at the start, $load_after at the end; $pinning"
echo "Chart: $chart.svg (its rows: $chart.tsv)"
