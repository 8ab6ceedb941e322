# shellcheck shell=bash
# Sourced by the benchmarks on a link with a real round trip (round_trips.sh, parallel_wire.sh):
# two network namespaces joined by a vde wire that delays each direction by $delay ms (the
# kernel here has no netem), an anonymous vsftpd in the server namespace serving $count files
# of 4 KiB below pub/small, and the helpers to time clients against it. Expects $count, $delay,
# $runs and bench/prepare.sh sourced before it; sets $work, $port, $url, $root, $names and
# $work/list (the names, one a line).
# PELLUX_BENCH_SERVER_CPUS and PELLUX_BENCH_CLIENT_CPUS (taskset CPU lists) pin the server side
# (vsftpd and the wire) and the clients. Stops everything it started when the script exits.
server_pin=(); client_pin=()
[ -n "${PELLUX_BENCH_SERVER_CPUS:-}" ] && server_pin=(taskset -c "$PELLUX_BENCH_SERVER_CPUS")
[ -n "${PELLUX_BENCH_CLIENT_CPUS:-}" ] && client_pin=(taskset -c "$PELLUX_BENCH_CLIENT_CPUS")

work=$(mktemp -d /tmp/pellux-wire.XXXXXX)
tag=rtt$$
client_ns=${tag}c; server_ns=${tag}s
vs_pid=""
wire_cleanup() {
  if [ -n "$vs_pid" ]; then kill "$vs_pid" 2>/dev/null || true; wait "$vs_pid" 2>/dev/null || true; fi
  for pidfile in "$work"/wire.pid "$work"/switch1.pid "$work"/switch2.pid; do
    [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  ip netns del "$client_ns" 2>/dev/null || true
  ip netns del "$server_ns" 2>/dev/null || true
  rm -rf "$work"
}
trap wire_cleanup EXIT

# --- the link: two switches with a tap each, joined by a wire that delays both directions
"${server_pin[@]}" vde_switch -s "$work/switch1" -t "${tag}a" -d -p "$work/switch1.pid"
"${server_pin[@]}" vde_switch -s "$work/switch2" -t "${tag}b" -d -p "$work/switch2.pid"
"${server_pin[@]}" wirefilter -v "$work/switch1:$work/switch2" -d "$delay" --daemon --pidfile "$work/wire.pid"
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
vsftpd_conf 10.78.0.2 "$port" "$root" 30000 30999 "$work/empty" > "$work/vsftpd.conf"
ip netns exec "$server_ns" "${server_pin[@]}" /usr/sbin/vsftpd "$work/vsftpd.conf" </dev/null >"$work/vsftpd.log" 2>&1 &
vs_pid=$!
in_client() { "${client_pin[@]}" ip netns exec "$client_ns" "$@"; }
for _ in $(seq 100); do
  in_client bash -c "exec 3<>/dev/tcp/10.78.0.2/$port" 2>/dev/null && break
  sleep 0.1
done

url=ftp://10.78.0.2:$port
names=$(cd "$root/pub/small" && ls)
printf '%s\n' $names > "$work/list"

# One timed run of a shell command in an empty folder: prints its seconds, or "failed" when not
# every file arrived whole (the client's exit code alone is not trusted either way).
timed() {
  local into=$work/into
  rm -rf "$into"; mkdir -p "$into"
  local start end
  start=$(date +%s.%N)
  (cd "$into" && in_client bash -c "$1") >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  if ! diff -rq "$root/pub/small" "$into" >"$work/diff.txt" 2>&1; then
    echo "incomplete ($2): $(head -n 1 "$work/diff.txt")" >&2; echo failed; return 0
  fi
  echo "$end - $start" | bc -l
}

# row NAME COMMAND: $runs timed runs; prints the median, files/s and every run, or "failed" if a
# run failed. Appends "NAME<tab>files/s" (or "failed") to $work/rows for a chart.
row() {
  local name=$1 cmd=$2 times=() t
  for _ in $(seq "$runs"); do
    t=$(timed "$cmd" "$name"); times+=("$t")
    if [ "$t" = failed ]; then
      printf '%-20s %10s\n' "$name" failed; printf '%s\tfailed\n' "$name" >> "$work/rows"; return 0
    fi
  done
  local median rate
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  rate=$(echo "$count / $median" | bc -l)
  printf '%-20s %10.2f %12.1f   (runs: %s)\n' "$name" "$median" "$rate" "$(printf '%.2f ' "${times[@]}")"
  printf '%s\t%.4g\n' "$name" "$rate" >> "$work/rows"
}
