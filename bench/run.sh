#!/usr/bin/env bash
# Times pellux against curl, lftp and ncftpget/ncftpput on one local vsftpd server, and the
# 1 GiB download and upload over explicit TLS (FTPS) against pellux, curl and lftp on a second
# vsftpd on the same files that requires TLS and session reuse on every data connection.
# The 1 GiB upload also goes to a third vsftpd whose root is on tmpfs (/dev/shm), where the
# server's disk bounds nothing and the rows show the client and the scheduler alone.
# pellux-c0 is pellux with /cdelay:0: the default 50 ms pause after each command costs
# about half a second per session, which a 1 GiB transfer at 1 GB/s shows.
# The 1000 small files also go both ways with 4 and 8 transfers at once: pellux /parallel:n
# against curl --parallel --parallel-max n and lftp mget/mput -P n. Every run is checked: each
# file must have arrived whole, or the run counts as failed.
# The table is also drawn as an SVG bar chart (bench/results/benchmark.svg, its rows beside it
# in benchmark.tsv; --quick writes benchmark-quick.*), each bar the speed relative to the
# fastest peer of its workload.
# Usage: bench/run.sh [--quick]   (--quick: 64 MiB instead of 1 GiB, 2 runs instead of 3/5)
# PELLUX_BENCH_SERVER_CPUS and PELLUX_BENCH_CLIENT_CPUS (taskset CPU lists, e.g. 9 and 10) pin
# the servers and the clients.
# Needs root (vsftpd's anonymous chroot) and installs the peers and GNU time when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

big_mib=1024; big_runs=3; small_runs=5; small_count=1000; chart=bench/results/benchmark
if [ "${1:-}" = "--quick" ]; then big_mib=64; big_runs=2; small_runs=2; chart=$chart-quick; fi
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
server_pin=(); client_pin=()
[ -n "${PELLUX_BENCH_SERVER_CPUS:-}" ] && server_pin=(taskset -c "$PELLUX_BENCH_SERVER_CPUS")
[ -n "${PELLUX_BENCH_CLIENT_CPUS:-}" ] && client_pin=(taskset -c "$PELLUX_BENCH_CLIENT_CPUS")

# shellcheck source=bench/prepare.sh
source bench/prepare.sh vsftpd:/usr/sbin/vsftpd curl:/usr/bin/curl lftp:/usr/bin/lftp ncftp:/usr/bin/ncftpget time:/usr/bin/time openssl:/usr/bin/openssl

work=$(mktemp -d /tmp/pellux-bench.XXXXXX)
vs_pid=""
tls_pid=""
mem_pid=""
mem_work=""
cleanup() {
  if [ -n "$mem_pid" ]; then kill "$mem_pid" 2>/dev/null || true; wait "$mem_pid" 2>/dev/null || true; fi
  if [ -n "$mem_work" ]; then rm -rf "$mem_work"; fi
  if [ -n "$vs_pid" ]; then kill "$vs_pid" 2>/dev/null || true; wait "$vs_pid" 2>/dev/null || true; fi
  if [ -n "$tls_pid" ]; then kill "$tls_pid" 2>/dev/null || true; wait "$tls_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- the server: anonymous vsftpd whose chroot is read-only and whose pub/ is writable
# Below the ephemeral range (32768 on), TLS ports included: a listening port there can be taken
# by one of the many client connections of the runs.
port=$((20000 + RANDOM % 10000))
root=$work/root; mkdir -p "$root/pub" "$work/empty" "$work/local"
chmod 555 "$root"; chown ftp:ftp "$root/pub"
{
  vsftpd_conf 127.0.0.1 "$port" "$root" $((port + 1)) $((port + 400)) "$work/empty"
  cat <<CONF
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
CONF
} > "$work/vsftpd.conf"
"${server_pin[@]}" /usr/sbin/vsftpd "$work/vsftpd.conf" </dev/null >"$work/vsftpd.log" 2>&1 &
vs_pid=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done

# --- the same server again with TLS required (login and data) and session reuse enforced
tls_port=$((port + 500))
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=bench CA" -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > "$work/san.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 2 -extfile "$work/san.ext" -out "$work/server.pem" 2>/dev/null
sed -e "s/^listen_port=.*/listen_port=$tls_port/" \
    -e "s/^pasv_min_port=.*/pasv_min_port=$((tls_port + 1))/" \
    -e "s/^pasv_max_port=.*/pasv_max_port=$((tls_port + 400))/" "$work/vsftpd.conf" > "$work/tls.conf"
cat >> "$work/tls.conf" <<CONF
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$work/server.pem
rsa_private_key_file=$work/server.key
CONF
"${server_pin[@]}" /usr/sbin/vsftpd "$work/tls.conf" </dev/null >"$work/tls.log" 2>&1 &
tls_pid=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$tls_port) 2>/dev/null && break; sleep 0.1; done

# --- the same plain server once more, its root on tmpfs
mem_port=$((port + 1000))
mem_work=$(mktemp -d /dev/shm/pellux-bench.XXXXXX)
mem_root=$mem_work/root; mkdir -p "$mem_root/pub" "$mem_work/empty"
chmod 555 "$mem_root"; chown ftp:ftp "$mem_root/pub"
sed -e "s/^listen_port=.*/listen_port=$mem_port/" \
    -e "s|^anon_root=.*|anon_root=$mem_root|" \
    -e "s/^pasv_min_port=.*/pasv_min_port=$((mem_port + 1))/" \
    -e "s/^pasv_max_port=.*/pasv_max_port=$((mem_port + 400))/" "$work/vsftpd.conf" > "$work/mem.conf"
"${server_pin[@]}" /usr/sbin/vsftpd "$work/mem.conf" </dev/null >"$work/mem.log" 2>&1 &
mem_pid=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$mem_port) 2>/dev/null && break; sleep 0.1; done

url=ftp://127.0.0.1:$port
mem_url=ftp://127.0.0.1:$mem_port
pub=$root/pub
head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$pub/big.bin"; chown ftp "$pub/big.bin"
mkdir -p "$pub/small" "$work/upsrc/small"; chown ftp "$pub/small"
for i in $(seq -w 1 $small_count); do head -c 4096 /dev/urandom > "$pub/small/f$i"; done
chown ftp "$pub/small"/*
cp "$pub/big.bin" "$work/upsrc/big.bin"; cp "$pub/small"/f* "$work/upsrc/small/"
names=$(cd "$pub/small" && ls)
printf '%s\n' $names > "$work/list.txt"
sed "s|^|$work/upsrc/small/|; s|\$|=|" "$work/list.txt" | paste -d '' - "$work/list.txt" > "$work/uplist.txt"
# pellux builds without the switch get a row saying so instead of a time.
has_parallel=no
"$pellux" --help 2>&1 | grep -q 'parallel:' && has_parallel=yes

results=$work/results.tsv; : > "$results"
# run WORKLOAD CLIENT PREP-COMMAND COMMAND [CHECK-COMMAND]: times COMMAND with GNU time, in
# $work/local, then runs the check; a run whose check fails counts as failed. Without a check
# the workload's own one applies (see checks below).
run() {
  local workload=$1 client=$2 prep=$3 cmd=$4 check=${5:-${checks[${1%-p[0-9]*}]}}
  rm -rf "$work/local"; mkdir -p "$work/local"; cd "$work/local"
  eval "$prep"
  # The client runs under time itself: through bash -c, bash's start-up (about 2.8 MB) would be
  # every row's peak memory, since the peak survives the exec.
  local argv
  eval "argv=($cmd)"
  if ! "${client_pin[@]}" /usr/bin/time -f "%e %M" -o "$work/time.txt" "${argv[@]}" >/dev/null 2>"$work/err.txt"; then
    echo "FAILED: $workload $client" >&2; cat "$work/err.txt" >&2
    printf '%s\t%s\tfailed\t0\n' "$workload" "$client" >> "$results"
  elif ! (eval "$check") >"$work/check.txt" 2>&1; then
    echo "FAILED: $workload $client: not every file arrived whole" >&2; head -n 5 "$work/check.txt" >&2
    printf '%s\t%s\tfailed\t0\n' "$workload" "$client" >> "$results"
  else
    read -r secs rss < <(tail -n 1 "$work/time.txt")
    printf '%s\t%s\t%s\t%s\n' "$workload" "$client" "$secs" "$rss" >> "$results"
  fi
  cd - >/dev/null
}
# A pellux row that needs /parallel: run, or a row saying the build lacks it.
run_parallel_pellux() {
  if [ "$has_parallel" = yes ]; then run "$@"
  else printf '%s\tpellux\tabsent\t0\n' "$1" >> "$results"; fi
}
up_reset='rm -rf "$pub/up"; mkdir -p "$pub/up"; chown ftp "$pub/up"'
mem_reset='rm -rf "$mem_root/pub/up"; mkdir -p "$mem_root/pub/up"; chown ftp "$mem_root/pub/up"'
small_urls=$(for n in $names; do printf '%s/pub/small/%s ' "$url" "$n"; done)
up_files=$(for n in $names; do printf '%s/upsrc/small/%s ' "$work" "$n"; done)
declare -A checks=(
  [download]='cmp big.bin "$pub/big.bin"'
  [upload]='cmp "$pub/up/big.bin" "$work/upsrc/big.bin"'
  [upload-tmpfs]='cmp "$mem_root/pub/up/big.bin" "$work/upsrc/big.bin"'
  [small-down]='diff -rq "$pub/small" .'
  [small-up]='diff -rq "$work/upsrc/small" "$pub/up"'
)
checks[download-tls]=${checks[download]}; checks[upload-tls]=${checks[upload]}

for i in $(seq $big_runs); do
  run download pellux ":" "$pellux $url/pub /get:big.bin"
  run download pellux-c0 ":" "$pellux $url/pub /cdelay:0 /get:big.bin"
  run download curl ":" "curl -s -o big.bin $url/pub/big.bin"
  run download lftp ":" "lftp -p $port -e 'get pub/big.bin -o big.bin; bye' 127.0.0.1"
  run download ncftp ":" "ncftpget -P $port 127.0.0.1 . /pub/big.bin"
  run upload pellux "$up_reset" "$pellux $url/pub/up /put:$work/upsrc/big.bin=big.bin"
  run upload pellux-c0 "$up_reset" "$pellux $url/pub/up /cdelay:0 /put:$work/upsrc/big.bin=big.bin"
  run upload curl "$up_reset" "curl -s -T $work/upsrc/big.bin $url/pub/up/big.bin"
  run upload lftp "$up_reset" "lftp -p $port -e 'put $work/upsrc/big.bin -o pub/up/big.bin; bye' 127.0.0.1"
  run upload ncftp "$up_reset" "ncftpput -P $port 127.0.0.1 /pub/up $work/upsrc/big.bin"
  run upload-tmpfs pellux "$mem_reset" "$pellux $mem_url/pub/up /put:$work/upsrc/big.bin=big.bin"
  run upload-tmpfs pellux-c0 "$mem_reset" "$pellux $mem_url/pub/up /cdelay:0 /put:$work/upsrc/big.bin=big.bin"
  run upload-tmpfs curl "$mem_reset" "curl -s -T $work/upsrc/big.bin $mem_url/pub/up/big.bin"
  run upload-tmpfs lftp "$mem_reset" "lftp -p $mem_port -e 'put $work/upsrc/big.bin -o pub/up/big.bin; bye' 127.0.0.1"
  run upload-tmpfs ncftp "$mem_reset" "ncftpput -P $mem_port 127.0.0.1 /pub/up $work/upsrc/big.bin"
done
tls_url=ftpes://127.0.0.1:$tls_port
ca=$work/ca.pem
lftp_tls="set ftp:ssl-force true; set ftp:ssl-allow-anonymous true; set ftp:ssl-protect-data true; set ssl:ca-file $ca"
for i in $(seq $big_runs); do
  run download-tls pellux ":" "$pellux $tls_url/pub /cacert:$ca /get:big.bin"
  run download-tls pellux-c0 ":" "$pellux $tls_url/pub /cacert:$ca /cdelay:0 /get:big.bin"
  run download-tls curl ":" "curl -s --ssl-reqd --cacert $ca -o big.bin ftp://127.0.0.1:$tls_port/pub/big.bin"
  run download-tls lftp ":" "lftp -p $tls_port -e '$lftp_tls; get pub/big.bin -o big.bin; bye' 127.0.0.1"
  run upload-tls pellux "$up_reset" "$pellux $tls_url/pub/up /cacert:$ca /put:$work/upsrc/big.bin=big.bin"
  run upload-tls pellux-c0 "$up_reset" "$pellux $tls_url/pub/up /cacert:$ca /cdelay:0 /put:$work/upsrc/big.bin=big.bin"
  run upload-tls curl "$up_reset" "curl -s --ssl-reqd --cacert $ca -T $work/upsrc/big.bin ftp://127.0.0.1:$tls_port/pub/up/big.bin"
  run upload-tls lftp "$up_reset" "lftp -p $tls_port -e '$lftp_tls; put $work/upsrc/big.bin -o pub/up/big.bin; bye' 127.0.0.1"
done
# The protocol and cipher the TLS rows ran with, as pellux's log records them.
(cd "$work" && "$pellux" "$tls_url/pub" /cacert:"$ca" /cdelay:0 /ilog:"$work/tls-session.log" \
  /size:big.bin=size.txt >/dev/null 2>&1) || true
grep -h "Control connection secured" "$work/tls-session.log" | sed 's/^\[[^]]*\] - /TLS rows: /' || true

for i in $(seq $small_runs); do
  run small-down pellux ":" "$pellux $url/pub/small /cdelay:0 /get:@$work/list.txt"
  run small-down curl ":" "curl -s --remote-name-all $small_urls"
  run small-down lftp ":" "lftp -p $port -e 'cd pub/small; mget *; bye' 127.0.0.1"
  run small-down ncftp ":" "ncftpget -P $port 127.0.0.1 . $(for n in $names; do printf '/pub/small/%s ' "$n"; done)"
  run small-up pellux "$up_reset" "$pellux $url/pub/up /cdelay:0 /put:@$work/uplist.txt"
  run small-up curl "$up_reset" "curl -s -T '{$(echo $up_files | tr ' ' ',')}' $url/pub/up/"
  run small-up lftp "$up_reset" "lftp -p $port -e 'cd pub/up; mput $up_files; bye' 127.0.0.1"
  run small-up ncftp "$up_reset" "ncftpput -P $port 127.0.0.1 /pub/up $up_files"
  for n in 4 8; do
    run_parallel_pellux small-down-p$n pellux ":" "$pellux $url/pub/small /cdelay:0 /parallel:$n /get:@$work/list.txt"
    run small-down-p$n curl ":" "curl -s --parallel --parallel-max $n --remote-name-all $small_urls"
    run small-down-p$n lftp ":" "lftp -p $port -e 'cd pub/small; mget -P $n *; bye' 127.0.0.1"
    run_parallel_pellux small-up-p$n pellux "$up_reset" "$pellux $url/pub/up /cdelay:0 /parallel:$n /put:@$work/uplist.txt"
    run small-up-p$n curl "$up_reset" "curl -s --parallel --parallel-max $n -T '{$(echo $up_files | tr ' ' ',')}' $url/pub/up/"
    run small-up-p$n lftp "$up_reset" "lftp -p $port -e 'cd pub/up; mput -P $n $up_files; bye' 127.0.0.1"
  done
done

load_after=$(cut -d ' ' -f 1-3 /proc/loadavg)
mkdir -p "$(dirname "$chart")"
python3 - "$results" "$big_mib" "$small_count" "$chart" <<'PY'
import sys, statistics, collections
path, big_mib, count, chart_path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rows = collections.defaultdict(list)
for line in open(path):
    w, c, s, r = line.split('\t')
    rows[(w, c)].append(s if s in ('failed', 'absent') else (float(s), int(r)))
big = f"{big_mib // 1024} GiB" if big_mib >= 1024 else f"{big_mib} MiB"
small = f"{count} x 4 KiB"
names = {'download': f"{big} download", 'upload': f"{big} upload",
         'upload-tmpfs': f"{big} upload, server on tmpfs",
         'small-down': f"{small} download", 'small-up': f"{small} upload"}
for way, n in (('down', 4), ('down', 8), ('up', 4), ('up', 8)):
    names[f'small-{way}-p{n}'] = f"{small} {way}, {n} parallel"
names.update({'download-tls': f"{big} download, TLS", 'upload-tls': f"{big} upload, TLS"})
big_rows = ('download', 'upload', 'upload-tmpfs', 'download-tls', 'upload-tls')
chart = open(chart_path + '.tsv', 'w')
cells = {}  # (workload, client) -> the README table's cell and the peak memory
print(f"{'workload':<13} {'client':<9} {'median s':>9} {'spread s':>15} {'rate':>14} {'vs pellux':>9} {'peak RSS':>9}")
for w in names:
    base = None
    for c in ['pellux', 'pellux-c0', 'curl', 'lftp', 'ncftp']:
        # Not every client runs every workload (ncftp has no TLS rows, pellux-c0 no small ones).
        if (w, c) not in rows: continue
        if 'absent' in rows[(w, c)]:
            print(f"{w:<13} {c}: /parallel not in this build")
            chart.write(f"{names[w]}\t{c}\tabsent\t-\n"); cells[(w, c)] = ('not built', None); continue
        runs = [run for run in rows[(w, c)] if run != 'failed']
        if len(runs) < len(rows[(w, c)]):
            print(f"{w:<13} {c:<9} {'failed':>9}")
            chart.write(f"{names[w]}\t{c}\tfailed\t-\n"); cells[(w, c)] = ('failed', None); continue
        secs = [s for s, _ in runs]; med = statistics.median(secs)
        med = max(med, 0.001)
        speed = big_mib / 1024 * 1.073741824 / med if w in big_rows else count / med
        rate = f"{speed:.2f} GB/s" if w in big_rows else f"{speed:.0f} files/s"
        if c == 'pellux' or (c == 'pellux-c0' and base is None): base = med
        ratio = f"{med / base:.2f}x" if base else "-"
        peak = max(r for _, r in runs) / 1024
        print(f"{w:<13} {c:<9} {med:>9.3f} {min(secs):>7.3f}-{max(secs):<7.3f} {rate:>14} {ratio:>9} {peak:>6.1f}MiB")
        chart.write(f"{names[w]}\t{c}\t{speed:.4g}\t{rate}, {peak:.1f} MiB\n")
        cells[(w, c)] = (f"{med:.2f} s" if 'GB/s' in rate else rate, peak)
# The same figures as a Markdown table for the README.
clients = ['pellux', 'pellux-c0', 'curl', 'lftp', 'ncftp']
with open(chart_path + '.md', 'w') as md:
    md.write('| workload | ' + ' | '.join(clients) + ' | peak memory pellux / best peer |\n')
    md.write('|---' * (len(clients) + 2) + '|\n')
    for w in names:
        if not any((w, c) in cells for c in clients): continue
        peers = [cells[(w, c)][1] for c in clients[2:] if (w, c) in cells and cells[(w, c)][1]]
        mine = cells.get((w, 'pellux'), ('', None))[1]
        memory = f"{mine:.1f} / {min(peers):.1f} MiB" if mine and peers else ''
        md.write(f"| {names[w]} | " + ' | '.join(cells.get((w, c), ('',))[0] for c in clients) + f" | {memory} |\n")
PY
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
pinning="unpinned"
[ -n "${PELLUX_BENCH_SERVER_CPUS:-}${PELLUX_BENCH_CLIENT_CPUS:-}" ] &&
  pinning="servers on CPU ${PELLUX_BENCH_SERVER_CPUS:-any}, clients on CPU ${PELLUX_BENCH_CLIENT_CPUS:-any}"
bash bench/chart.sh "$chart.tsv" "$chart.svg" \
  "pellux against curl, lftp and ncftp on vsftpd over loopback ($(date -u +%Y-%m-%d))" \
  "$big_runs runs of the big files, $small_runs of the others, medians; load $load_before at the start, $load_after at the end; $pinning; $cpu"
echo "Chart: $chart.svg (its rows: $chart.tsv; as a Markdown table: $chart.md)"
