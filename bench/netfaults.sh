#!/usr/bin/env bash
# Whole batches over a faulty network, pellux beside lftp and curl: $count files of 64 KiB and
# one of $big MiB, each way, over two namespaces joined by a vde wire of $delay ms each way
# (tests/netfaults/lab.sh) with one fault profile at a time:
#   loss1   1 % of the packets lost, each direction
#   loss3   3 % lost
#   duprr   2 % duplicated, the delay jittered by 5 ms and packets let out of order
#   cuts    the proxy in front of vsftpd cuts a connection drawn at random (control or data,
#           a reset or an orderly close) every 4 to 8 MB
# Clients, each asked for 5 retries 1 s apart: pellux /retry:5,1 /strict over one session and
# /parallel:4, lftp (net:max-retries 5, mget and mput) and curl (--retry 5, one invocation per
# direction). Each run is judged file by file: exact; not exact and reported (pellux: the entry
# failed in its report; lftp and curl: a non-zero exit code); not exact while the client said
# success (a silent corruption). Writes the table to bench/results/netfaults.md (and .tsv).
# Usage: bench/netfaults.sh [runs] [files] [big file MiB] [profiles] [plain|tls|"plain tls"]
#   (defaults 1, 300, 32, "loss1 loss3 duprr cuts", "plain tls"; delay: PELLUX_BENCH_DELAY, 10)
# Needs root (namespaces, tap devices); installs vde2, vsftpd, lftp and curl when missing.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1}; count=${2:-300}; big=${3:-32}; profiles=${4:-loss1 loss3 duprr cuts}
securities=${5:-plain tls}; delay=${PELLUX_BENCH_DELAY:-10}
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
# shellcheck source=bench/prepare.sh
source bench/prepare.sh vde2:/usr/bin/wirefilter vsftpd:/usr/sbin/vsftpd curl:/usr/bin/curl \
  lftp:/usr/bin/lftp
# shellcheck source=tests/netfaults/lab.sh
source tests/netfaults/lab.sh
missing=$(lab_missing)
[ -z "$missing" ] || { echo "cannot run: $missing"; exit 1; }
bound=1800  # seconds a client may take for one direction

data=$(mktemp -d /tmp/pellux-bench-netfaults.XXXXXX)
mkdir -p "$data/src" "$data/source"
for i in $(seq -w 1 "$count"); do head -c 65536 /dev/urandom >"$data/src/s$i.bin"; done
head -c $((big * 1024 * 1024)) /dev/urandom >"$data/src/sbig.bin"
for file in "$data"/src/*; do name=$(basename "$file"); cp "$file" "$data/source/u${name#s}"; done
(cd "$data/src" && ls) >"$data/get.list"
(cd "$data/source" && ls) >"$data/put.list"
rows=$data/rows.tsv
printf 'profile\tsecurity\tclient\tdirection\texact\treported\tsilent\tseconds\n' >"$rows"

wire_of() {
  case $1 in
    loss1) echo "-l 1 -d $delay" ;;
    loss3) echo "-l 3 -d $delay" ;;
    duprr) echo "-D 2 -d $delay+5 -N" ;;
    cuts) echo "-d $delay" ;;
  esac
}

# The client's command for one direction, run in $dir/local (the files land there on a get,
# the sources are there on a put; uploads go to the server's $target).
command_of() {  # CLIENT DIRECTION URL-BASE SECURITY TARGET
  local client=$1 direction=$2 security=$4 target=$5 host=$lab_address
  local port=$lab_port scheme=ftp
  [ "$security" = tls ] && port=$lab_tls_port
  local lftp_tls="" curl_tls=() pellux_tls=()
  if [ "$security" = tls ]; then
    scheme=ftpes; lftp_tls="set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate no;"
    curl_tls=(--ssl-reqd -k); pellux_tls=(/tlsverify:no)
  fi
  case $client in
    pellux-1|pellux-4)
      local batch=(/get:@../get.list)
      [ "$direction" = put ] && batch=("/cwd:../$target" /put:@../put.list)
      printf '%q ' env PELLUX_NOSTATUS=1 "$pellux" "$scheme://anonymous:x@$host:$port/src" \
        "${pellux_tls[@]}" /cdelay:0 /retry:5,1 /strict /report:../report.json \
        "/parallel:${client#pellux-}" "${batch[@]}" ;;
    lftp)
      local job="mget -O . src/*"
      [ "$direction" = put ] && job="cd $target && mput $(tr '\n' ' ' <"$data/put.list")"
      printf '%q ' lftp -c "set net:max-retries 5; set net:reconnect-interval-base 1; \
set net:reconnect-interval-multiplier 1; set net:timeout 20; set xfer:clobber on; $lftp_tls \
open -u anonymous,x ftp://$host:$port; $job" ;;
    curl)
      local config=$dir/curl.config name
      : >"$config"
      if [ "$direction" = get ]; then
        while read -r name; do
          printf 'url = "ftp://%s:%s/src/%s"\noutput = "%s"\n' "$host" "$port" "$name" "$name"
        done <"$data/get.list" >>"$config"
      else
        while read -r name; do
          printf 'upload-file = "%s"\nurl = "ftp://%s:%s/%s/%s"\n' "$name" "$host" "$port" \
            "$target" "$name"
        done <"$data/put.list" >>"$config"
      fi
      printf '%q ' curl -sS -u anonymous:x "${curl_tls[@]}" --retry 5 --retry-delay 1 \
        --connect-timeout 10 --speed-time 20 --speed-limit 1 -K "$config" ;;
  esac
}

# Counts one run: exact, reported, silent (see the header).
judge_run() {  # CLIENT DIRECTION CODE SOURCE-DIR TARGET-DIR LIST
  python3 - "$@" "$dir/report.json" <<'PY'
import json, os, sys
client, direction, code, source, target, listing, report = sys.argv[1:8]
names = [l.strip() for l in open(listing) if l.strip()]
def same(n):
    t = os.path.join(target, n)
    return os.path.isfile(t) and open(t, "rb").read() == open(os.path.join(source, n), "rb").read()
exact = [n for n in names if same(n)]
bad = [n for n in names if n not in exact]
outcome = {}
if client.startswith("pellux") and os.path.exists(report):
    for c in json.load(open(report))["commands"]:
        for e in c.get("entries", []):
            outcome[e["entry"]] = e["outcome"]
# A file not exact is silent when its entry says it succeeded or the run's exit code did.
silent = [n for n in bad if outcome.get(n) == "succeeded" or code == "0"]
print(len(exact), len(bad) - len(silent), len(silent))
PY
}

for profile in $profiles; do
  # shellcheck disable=SC2046
  lab_start $(wire_of "$profile") || { echo "the network did not come up"; exit 1; }
  trap 'lab_stop; rm -rf "$data"' EXIT
  cp -r "$data/src" "$lab_root/src"
  for security in $securities; do
    for client in pellux-1 pellux-4 lftp curl; do
      for run in $(seq "$runs"); do
        for direction in get put; do
          dir=$lab_dir/$profile-$security-$client-$run-$direction
          target=up-$security-$client-$run
          mkdir -p "$dir/local" "$lab_root/$target"; chmod 777 "$lab_root/$target"
          cp "$data/get.list" "$data/put.list" "$dir/"
          [ "$direction" = put ] && cp "$data"/source/* "$dir/local/"
          if [ "$profile" = cuts ]; then lab_proxy 4000000-8000000 "$run" >/dev/null; else lab_proxy >/dev/null; fi
          cmd=$(command_of "$client" "$direction" "" "$security" "$target")
          start=$(date +%s.%N)
          (cd "$dir/local" && timeout -k 5 "$bound" ip netns exec "$lab_client_ns" bash -c "$cmd") \
            >"$dir/out.txt" 2>&1
          code=$?
          seconds=$(echo "$(date +%s.%N) - $start" | bc -l)
          if [ "$direction" = get ]; then
            counts=$(judge_run "$client" get "$code" "$data/src" "$dir/local" "$data/get.list")
          else
            counts=$(judge_run "$client" put "$code" "$data/source" "$lab_root/$target" "$data/put.list")
          fi
          read -r exact reported silent <<<"$counts"
          printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.1f\n' "$profile" "$security" "$client" \
            "$direction" "$exact" "$reported" "$silent" "$seconds" | tee -a "$rows"
        done
      done
    done
  done
  lab_stop
done

mkdir -p bench/results
out=bench/results/netfaults
cp "$rows" "$out.tsv"
{
  echo "$count files of 64 KiB and one of $big MiB each way, $delay ms each way, $runs run(s) a cell;"
  echo "exact / reported failures / silent corruptions (of $((count + 1)) files), seconds."
  echo "Load average before the runs: $load_before; after: $(cut -d ' ' -f 1-3 /proc/loadavg)."
  echo
  echo "| profile | TLS | client | get: exact / reported / silent | get s | put: exact / reported / silent | put s |"
  echo "|---|---|---|---|---|---|---|"
  awk -F '\t' 'NR > 1 {
      key = $1 "|" $2 "|" $3; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
      cell[key, $4] = cell[key, $4] (cell[key, $4] == "" ? "" : ", ") $5 " / " $6 " / " $7
      secs[key, $4] = secs[key, $4] (secs[key, $4] == "" ? "" : ", ") $8
    } END {
      for (i = 1; i <= n; i++) { split(order[i], k, "|")
        printf "| %s | %s | %s | %s | %s | %s | %s |\n", k[1], k[2], k[3],
          cell[order[i], "get"], secs[order[i], "get"], cell[order[i], "put"], secs[order[i], "put"] }
    }' "$rows"
} >"$out.md"
cat "$out.md"
rm -rf "$data"
