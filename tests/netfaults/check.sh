#!/usr/bin/env bash
# Whole batches over a faulty network: two namespaces joined by a vde wire that loses,
# duplicates and reorders packets, and a proxy in front of vsftpd that cuts a connection drawn
# at random (control or data, with a reset or an orderly close) every 1 to 3 MB. Each case runs
# a get list and a put list of 30 files of 64 KiB and one of 6 MiB with /retry:5,1 /strict
# /report, and every file must end byte-exact or be reported failed on the console, in the
# log, in the report and by the exit code (tests/netfaults/judge.py). One session and four,
# plain and TLS. Then the same batch with its lists critical and no retry stops, and resumed
# from its failure file it ends with every file exact.
# usage: check.sh PELLUX   (exit 77, with the reason, where the machine cannot make the network)
# PELLUX_NETFAULTS_SEED fixes the proxy's cuts (the seed used is printed); PELLUX_NETFAULTS_KEEP
# names a folder to keep each run's console, log and report in; PELLUX_NETFAULTS_CASES (say
# "plain-4 resume") runs only those cases.
set -uo pipefail
pellux=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lab.sh"
missing=$(lab_missing)
if [ -n "$missing" ]; then echo "skipped: $missing"; exit 77; fi
seed=${PELLUX_NETFAULTS_SEED:-$RANDOM}
echo "seed $seed (PELLUX_NETFAULTS_SEED=$seed repeats the cuts)"
run_bound=240  # seconds a run may take at most; each wait of the program is far shorter
failures=0

lab_start -l 1 -D 2 -d 2+3 -N || { echo "FAILED: the network did not come up"; exit 1; }
mkdir -p "$lab_root/src" "$lab_dir/source"
for i in $(seq -w 1 30); do head -c 65536 /dev/urandom >"$lab_root/src/s$i.bin"; done
head -c $((6 * 1024 * 1024)) /dev/urandom >"$lab_root/src/sbig.bin"
for file in "$lab_root"/src/s*; do
  name=$(basename "$file"); cp "$file" "$lab_dir/source/u${name#s}"
done
(cd "$lab_root/src" && ls) >"$lab_dir/get.list"
(cd "$lab_dir/source" && ls) >"$lab_dir/put.list"
fingerprint=$(openssl x509 -in "$lab_dir/cert.pem" -noout -fingerprint -sha256 | cut -d= -f2)

# run NAME URL OPTIONS...: a batch in a folder of its own ($run), the local files in
# $run/local, the uploads into the server's up-NAME; sets $code.
run() {
  local name=$1 url=$2
  shift 2
  run=$lab_dir/run-$name
  mkdir -p "$run/local" "$lab_root/up-$name"
  chmod 777 "$lab_root/up-$name"
  cp -n "$lab_dir"/source/* "$run/local/"
  cp "$lab_dir/get.list" "$lab_dir/put.list" "$run/"
  local start=$SECONDS
  (cd "$run/local" && PELLUX_NOSTATUS=1 timeout -k 5 "$run_bound" \
    ip netns exec "$lab_client_ns" "$pellux" "$url/src" /cdelay:0 /ctimeout:10 /dtimeout:20 \
    /strict /report:../report.json /ilog:../log.txt /cmdfail:../failure.txt "$@") \
    >>"$run/out.txt" 2>&1
  code=$?
  echo "$name: exit code $code in $((SECONDS - start)) s, $(lab_cuts) cuts by the proxy"
  if [ "$code" = 124 ] || [ "$code" = 137 ]; then
    echo "FAILED: $name hung past $run_bound s"; failures=$((failures + 1))
  fi
}

# judge NAME: every file exact or reported failed everywhere (prints the findings).
judge() {
  if ! python3 "$here/judge.py" "$run" "$code" \
      "get:@../get.list=$lab_dir/get.list=$lab_root/src=$run/local" \
      "put:@../put.list=$lab_dir/put.list=$lab_dir/source=$lab_root/up-$1" | sed "s/^/  /"; then
    echo "FAILED: $1 (console, log and report in the output above and below)"
    tail -n 40 "$run/out.txt" | sed 's/^/  | /'
    failures=$((failures + 1))
  fi
}

batch=(/get:@../get.list "/cwd:../up-NAME" /put:@../put.list)
case_seed=$seed
for tls in plain tls; do
  for sessions in 1 4; do
    name=$tls-$sessions
    [[ "${PELLUX_NETFAULTS_CASES:-$name}" == *$name* ]] || continue
    url=$lab_url; security=()
    [ "$tls" = tls ] && { url=$lab_tls_url; security=("/certsha256:$fingerprint"); }
    lab_proxy 1000000-3000000 $((case_seed++)) || exit 1
    run "$name" "$url" "${security[@]}" /retry:5,1 "/parallel:$sessions" \
      "${batch[@]//NAME/$name}"
    judge "$name"
    if [ "$(lab_cuts)" -lt 2 ]; then
      echo "FAILED: $name: the proxy cut $(lab_cuts) connections, the case tested little"
      failures=$((failures + 1))
    fi
  done
done

# A critical stop, then the batch resumed from its failure file.
name=resume
[[ "${PELLUX_NETFAULTS_CASES:-$name}" == *$name* ]] && {
lab_proxy 500000-1500000 $((case_seed++)) || exit 1
run "$name" "$lab_url" /parallel:4 "/!get:@../get.list" "/cwd:../up-$name" "/!put:@../put.list"
if [ "$code" != 3 ] || [ ! -s "$run/failure.txt" ]; then
  echo "FAILED: without retries the critical batch did not stop (exit code $code)"
  failures=$((failures + 1))
else
  judge "$name-stopped"
  mv "$run/out.txt" "$run/stopped-out.txt"
  # Cuts further apart: the resumed batch is to end exact, within its retries.
  lab_proxy 3000000-6000000 $((case_seed++)) || exit 1
  run "$name" "$lab_url" /parallel:4 /retry:5,1 /cmd:../failure.txt
  judge "$name"
  if [ "$code" != 0 ]; then
    echo "FAILED: the resumed batch ended with exit code $code"; failures=$((failures + 1))
  fi
fi
}

[ -n "${PELLUX_NETFAULTS_KEEP:-}" ] && cp -r "$lab_dir"/run-* "$PELLUX_NETFAULTS_KEEP"/
lab_stop
if [ "$failures" -gt 0 ]; then echo "$failures failed"; exit 1; fi
echo "every batch ended exact or reported its failures"
