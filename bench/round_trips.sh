#!/usr/bin/env bash
# Files per second on a link with a real round trip: 200 files of 4 KiB downloaded in one
# session from vsftpd, between two network namespaces joined by a vde wire that delays each
# direction by 10 ms (20 ms round trip; the kernel here has no netem). pellux with the
# default switches and /cdelay:0, without and with pipeline, against curl and lftp (with and
# without ftp:sync-mode). Prints the median of the runs of each client.
# Usage: bench/round_trips.sh [runs] [files] [one-way delay in ms]   (defaults 3, 200, 10)
# Needs root (namespaces, tap devices, vsftpd's chroot); installs vde2 and the peers.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}; count=${2:-200}; delay=${3:-10}

# shellcheck source=bench/prepare.sh
source bench/prepare.sh vde2:/usr/bin/wirefilter vsftpd:/usr/sbin/vsftpd curl:/usr/bin/curl lftp:/usr/bin/lftp

work=$(mktemp -d /tmp/pellux-rtt.XXXXXX)
tag=rtt$$
client_ns=${tag}c; server_ns=${tag}s
vs_pid=""
cleanup() {
  if [ -n "$vs_pid" ]; then kill "$vs_pid" 2>/dev/null || true; wait "$vs_pid" 2>/dev/null || true; fi
  for pidfile in "$work"/wire.pid "$work"/switch1.pid "$work"/switch2.pid; do
    [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  ip netns del "$client_ns" 2>/dev/null || true
  ip netns del "$server_ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- the link: two switches with a tap each, joined by a wire that delays both directions
vde_switch -s "$work/switch1" -t "${tag}a" -d -p "$work/switch1.pid"
vde_switch -s "$work/switch2" -t "${tag}b" -d -p "$work/switch2.pid"
wirefilter -v "$work/switch1:$work/switch2" -d "$delay" --daemon --pidfile "$work/wire.pid"
ip netns add "$client_ns"; ip netns add "$server_ns"
ip link set "${tag}a" netns "$client_ns"; ip link set "${tag}b" netns "$server_ns"
ip -n "$client_ns" addr add 10.78.0.1/24 dev "${tag}a"
ip -n "$server_ns" addr add 10.78.0.2/24 dev "${tag}b"
for ns in "$client_ns" "$server_ns"; do
  ip -n "$ns" link set lo up
  ip -n "$ns" link set "${tag}$([ "$ns" = "$client_ns" ] && echo a || echo b)" up
done

# --- the server: anonymous vsftpd in the server namespace, the files below pub/small
port=2121
root=$work/root; mkdir -p "$root/pub/small" "$work/empty"
chmod 555 "$root"
for i in $(seq -w 1 "$count"); do head -c 4096 /dev/urandom > "$root/pub/small/f$i.bin"; done
cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_address=10.78.0.2
listen_port=$port
background=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
anonymous_enable=YES
local_enable=NO
anon_root=$root
no_anon_password=YES
pasv_enable=YES
pasv_min_port=30000
pasv_max_port=30999
xferlog_enable=NO
dirmessage_enable=NO
max_clients=0
max_per_ip=0
secure_chroot_dir=$work/empty
pam_service_name=vsftpd
CONF
ip netns exec "$server_ns" /usr/sbin/vsftpd "$work/vsftpd.conf" </dev/null >"$work/vsftpd.log" 2>&1 &
vs_pid=$!
in_client() { ip netns exec "$client_ns" "$@"; }
for _ in $(seq 100); do
  in_client bash -c "exec 3<>/dev/tcp/10.78.0.2/$port" 2>/dev/null && break
  sleep 0.1
done

url=ftp://10.78.0.2:$port
names=$(cd "$root/pub/small" && ls)
printf '%s\n' $names > "$work/list"
curl_urls=$(for n in $names; do printf '%s/pub/small/%s ' "$url" "$n"; done)

# One timed run in an empty folder: seconds, after checking that every file arrived whole.
timed() {
  local into=$work/into
  rm -rf "$into"; mkdir -p "$into"
  local start end
  start=$(date +%s.%N)
  (cd "$into" && in_client bash -c "$1") >/dev/null 2>&1
  end=$(date +%s.%N)
  for n in $names; do
    cmp -s "$into/$n" "$root/pub/small/$n" || { echo "incomplete: $n ($2)" >&2; return 1; }
  done
  echo "$end - $start" | bc -l
}

declare -A command=(
  [pellux]="$pellux $url/pub/small /cdelay:0 /get:@$work/list"
  [pellux-pipeline]="PELLUX_PIPELINE=1 $pellux $url/pub/small /cdelay:0 /get:@$work/list"
  [curl]="curl -s --remote-name-all $curl_urls"
  [lftp]="lftp -p $port -e 'cd pub/small; mget *; bye' 10.78.0.2"
  [lftp-nosync]="lftp -p $port -e 'set ftp:sync-mode off; cd pub/small; mget *; bye' 10.78.0.2"
)
printf '%s files of 4 KiB, %s ms each way, median of %s runs\n' "$count" "$delay" "$runs"
printf '%-16s %10s %12s\n' client seconds files/s
for client in pellux pellux-pipeline curl lftp lftp-nosync; do
  times=()
  for _ in $(seq "$runs"); do times+=("$(timed "${command[$client]}" "$client")"); done
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf '%-16s %10.2f %12.1f   (runs: %s)\n' "$client" "$median" "$(echo "$count / $median" | bc -l)" \
    "$(printf '%.2f ' "${times[@]}")"
done
