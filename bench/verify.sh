#!/usr/bin/env bash
# The cost of /verify:y on the 1 GiB loopback download and upload, against a local proftpd
# with mod_digest (the test servers' unpacked copy: tests/servers/install.sh). Each row is
# timed with /verify:n and /verify:y; the server's own time to hash the file (HASH alone,
# timed from a separate connection) is reported apart, and so is what is left of the
# difference once it is taken away: the client's share.
# Usage: bench/verify.sh [--quick]   (--quick: 64 MiB, 2 runs instead of 3)
# Needs root (the proftpd session user is root, as in the tests).
set -euo pipefail
cd "$(dirname "$0")/.."

big_mib=1024; runs=3; out=bench/results/verify
if [ "${1:-}" = "--quick" ]; then big_mib=64; runs=2; out=$out-quick; fi
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)

# shellcheck source=bench/prepare.sh
source bench/prepare.sh time:/usr/bin/time python3:/usr/bin/python3
cmake --build build-bench -j "$(nproc)" --target pellux_digest >/dev/null

servers=$PWD/tests/servers/unpacked
[ -x "$servers/usr/sbin/proftpd" ] || bash tests/servers/install.sh >/dev/null

work=$(mktemp -d /tmp/pellux-bench-verify.XXXXXX)
pro_pid=""
cleanup() {
  if [ -n "$pro_pid" ]; then kill "$pro_pid" 2>/dev/null || true; wait "$pro_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$((20000 + RANDOM % 10000))
root=$work/root; mkdir -p "$root/up" "$work/local"; chmod 777 "$root" "$root/up"
# "pellux" in the MD5 crypt form.
printf 'pellux:$1$pellux$rXT.vtIMQwZ4mz87m.u92.:0:0::%s:/bin/sh\n' "$root" > "$work/passwd"
printf 'root:x:0:\n' > "$work/group"; chmod 600 "$work/passwd" "$work/group"
cat > "$work/proftpd.conf" <<CONF
ServerType standalone
ServerName "pellux bench"
DefaultServer on
Port $port
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
UseReverseDNS off
User nobody
Group nogroup
PidFile $work/proftpd.pid
ScoreboardFile $work/scoreboard
DelayTable none
WtmpLog off
PassivePorts $((port + 1)) $((port + 200))
SystemLog $work/system.log
AuthOrder mod_auth_file.c
AuthUserFile $work/passwd
AuthGroupFile $work/group
RequireValidShell off
RootLogin on
DefaultRoot ~
Umask 022
AllowOverwrite on
TimeoutIdle 600
TimeoutNoTransfer 600
ModulePath $servers/usr/lib/proftpd
LoadModule mod_digest.c
# Every HASH computes: a cached digest would hide the server's share.
DigestCache off
CONF
LD_LIBRARY_PATH=$servers/usr/lib/x86_64-linux-gnu "$servers/usr/sbin/proftpd" -n -c "$work/proftpd.conf" \
  </dev/null >"$work/proftpd.out" 2>&1 &
pro_pid=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done

head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$root/big.bin"
cp "$root/big.bin" "$work/up.bin"
url=ftp://pellux:pellux@127.0.0.1:$port
results=$work/results.tsv; : > "$results"

# run WORKLOAD SWITCH URL COMMAND: one timed pellux run in $work/local, checked whole.
run() {
  local workload=$1 switch=$2 address=$3 command=$4
  rm -rf "$work/local" "$root/up/big.bin"; mkdir -p "$work/local"
  if ! (cd "$work/local" && /usr/bin/time -f "%e %M" -o "$work/time.txt" "$pellux" "$address" /cdelay:0 \
        /verify:"$switch" "$command" >"$work/out.txt" 2>&1); then
    echo "FAILED: $workload verify:$switch" >&2; tail -n 5 "$work/out.txt" >&2
    printf '%s\t%s\tfailed\t0\n' "$workload" "$switch" >> "$results"; return
  fi
  local copy=$work/local/big.bin
  [ "$workload" = upload ] && copy=$root/up/big.bin
  if ! cmp -s "$copy" "$work/up.bin" ||
     { [ "$switch" = y ] && ! grep -q "^Verified: " "$work/out.txt"; }; then
    echo "FAILED: $workload verify:$switch: not whole or not verified" >&2; tail -n 5 "$work/out.txt" >&2
    printf '%s\t%s\tfailed\t0\n' "$workload" "$switch" >> "$results"; return
  fi
  read -r secs rss < <(tail -n 1 "$work/time.txt")
  printf '%s\t%s\t%s\t%s\n' "$workload" "$switch" "$secs" "$rss" >> "$results"
}
# server_hash NAME: seconds proftpd takes to answer HASH NAME (SHA-512, pellux's choice), from
# a connection of its own.
server_hash() {
  python3 - "$port" "$1" <<'PY'
import ftplib, sys, time
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", int(sys.argv[1]), timeout=600)
ftp.login("pellux", "pellux")
ftp.sendcmd("OPTS HASH SHA-512")
start = time.monotonic()
ftp.sendcmd("HASH " + sys.argv[2])
print(f"{time.monotonic() - start:.3f}")
ftp.quit()
PY
}

for _ in $(seq "$runs"); do
  for switch in n y; do
    run download "$switch" "$url/" /get:big.bin
    run upload "$switch" "$url/up" "/put:$work/up.bin=big.bin"
  done
  printf 'hash\tserver\t%s\t0\n' "$(server_hash big.bin)" >> "$results"
done
algorithm=$(sed -n "s/^Verified: \([^ ]*\) .*/\1/p" "$work/out.txt" | head -n 1)
load_after=$(cut -d ' ' -f 1-3 /proc/loadavg)

mkdir -p "$(dirname "$out")"
python3 - "$results" "$big_mib" "$out.md" "$load_before" "$load_after" "$algorithm" <<'PY'
import collections, statistics, sys
path, mib, md_path, before, after, algorithm = sys.argv[1:]
rows = collections.defaultdict(list)
for line in open(path):
    w, s, secs, _ = line.rstrip('\n').split('\t')
    rows[(w, s)].append(None if secs == 'failed' else float(secs))
size = f"{int(mib) // 1024} GiB" if int(mib) >= 1024 else f"{mib} MiB"
def median(key):
    runs = rows.get(key, [])
    return None if not runs or None in runs else statistics.median(runs)
server = median(('hash', 'server'))
lines = [f"| {size} over loopback, proftpd | verify:n | verify:y | difference | server's HASH | client's share |",
         "|---|---|---|---|---|---|"]
for w in ('download', 'upload'):
    off, on = median((w, 'n')), median((w, 'y'))
    if off is None or on is None:
        lines.append(f"| {w} | {off or 'failed'} | {on or 'failed'} | | | |"); continue
    diff = on - off
    client = diff - server if server is not None else None
    lines.append(f"| {w} | {off:.2f} s | {on:.2f} s | {diff:+.2f} s ({diff / off:+.1%}) | "
                 f"{server:.2f} s | {client:+.2f} s ({client / off:+.1%}) |")
lines.append("")
lines.append(f"Medians of {len(rows[('download', 'n')])} runs; verified with {algorithm}; "
             f"load {before} at the start, {after} at the end.")
text = "\n".join(lines) + "\n"
open(md_path, 'w').write(text)
print(text, end='')
PY
echo "Table: $out.md"
