#!/usr/bin/env bash
# Runs a few whole batches of pellux (a Debug build without sanitizers) under valgrind
# memcheck against the project's scripted FTP server, and fails on any memcheck error or
# definite leak, on an unexpected exit code and on a wrong result file.
# usage: tests/valgrind/run.sh   (PELLUX_VG_BUILD: the build folder, default build-vg)
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
build=${PELLUX_VG_BUILD:-$top/build-vg}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DPELLUX_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target pellux scripted_ftp_server >/dev/null
pellux=$build/pellux
server=$(find "$build" -name scripted_ftp_server -type f -perm -u+x | head -n 1)

work=$(mktemp -d /tmp/pellux-valgrind.XXXXXX)
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

root=$work/server
mkdir -p "$root/pub" "$root/incoming" "$work/client"
printf 'north 120\r\nsouth 98\r\n' > "$root/report.txt"
head -c 300000 /dev/urandom > "$root/firmware.bin"
printf 'nested\n' > "$root/pub/inner.txt"
printf 'uploaded by pellux\n' > "$work/client/notes.txt"
head -c 100000 "$root/firmware.bin" > "$work/client/resumed.bin"
head -c 70000 /dev/urandom > "$work/client/blob.bin"
printf 'report.txt=list-report.txt\npub/inner.txt=list-inner.txt\n' > "$work/client/gets.lst"
printf '# loaded by cmd\nget:report.txt=from-cmd.txt\nrcmd:NOOP=200=noop.txt\n' \
  > "$work/client/more.cmd"

"$server" --root "$root" --port-file "$work/port" </dev/null >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "valgrind: the scripted server did not start"; exit 1; }
url="ftp://vg:vg@127.0.0.1:$(cat "$work/port")/"

failed=0
# memcheck NAME pellux-arguments...: pellux under valgrind in the client folder (the process
# becomes valgrind, so its id is the one to signal).
memcheck() {
  local name=$1
  shift
  cd "$work/client"
  exec valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --log-file="$work/$name.valgrind" "$pellux" "$url" /cdelay:0 "$@" >"$work/$name.out" 2>&1
}
# judge NAME EXPECTED-EXIT STATUS: the exit code and the memcheck summary.
judge() {
  local name=$1 expected=$2 status=$3
  local errors
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$work/$name.valgrind" | tail -n 1)
  local lost
  lost=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$work/$name.valgrind" | tail -n 1)
  printf 'valgrind %-10s exit %-3s memcheck errors %-3s definitely lost %s bytes\n' \
    "$name" "$status" "${errors:-?}" "${lost:-0}"
  if [ "$status" -ne "$expected" ] || [ "${errors:-1}" != 0 ]; then
    echo "  expected exit $expected and no errors; valgrind log $work/$name.valgrind:"
    grep -E '^==[0-9]+== ' "$work/$name.valgrind" | head -40
    echo "  console:"
    tail -n 20 "$work/$name.out"
    failed=1
  fi
}
# run NAME EXPECTED-EXIT pellux-arguments...
run() {
  local name=$1 expected=$2
  shift 2
  local status=0
  (memcheck "$name" "$@") &
  local pid=$!
  # Bounded: a run that hangs is stopped and fails.
  for _ in $(seq 1800); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  judge "$name" "$expected" "$status"
}
# same FILE-A FILE-B: a transferred file arrived whole.
same() {
  if ! cmp -s "$1" "$2"; then
    echo "valgrind: $2 differs from $1"
    failed=1
  fi
}

run get 0 /ilog:get.log /get:firmware.bin /type:ascii /get:report.txt=report-ascii.txt \
  /type:binary /get:@gets.lst /get:firmware.bin=resumed.bin /passive:no /get:report.txt=active.txt \
  /passive:yes /cwd:pub /get:inner.txt
same "$root/firmware.bin" "$work/client/firmware.bin"
same "$root/firmware.bin" "$work/client/resumed.bin"
same "$root/report.txt" "$work/client/active.txt"
printf 'north 120\nsouth 98\n' > "$work/report-lf"
same "$work/report-lf" "$work/client/report-ascii.txt"
same "$root/report.txt" "$work/client/list-report.txt"
same "$root/pub/inner.txt" "$work/client/inner.txt"

run put 0 /put:notes.txt=incoming/notes.txt /put:blob.bin=incoming/blob.bin \
  /appput:notes.txt=incoming/notes.txt /mkd:incoming/new /ren:incoming/blob.bin=incoming/b2.bin \
  /type:ascii /put:notes.txt=incoming/ascii.txt
same "$work/client/blob.bin" "$root/incoming/b2.bin"
printf 'uploaded by pellux\r\n' > "$work/notes-crlf"
same "$work/notes-crlf" "$root/incoming/ascii.txt"
cat "$work/client/notes.txt" "$work/client/notes.txt" > "$work/notes-twice"
same "$work/notes-twice" "$root/incoming/notes.txt"

run list 0 /list:listing.txt /nlist:names.txt /pwd:where.txt /size:firmware.bin=size.txt \
  /rcmd:SYST=215=syst.txt /cmd:more.cmd
same "$root/report.txt" "$work/client/from-cmd.txt"
grep -q firmware.bin "$work/client/names.txt" || { echo "valgrind: no name listing"; failed=1; }
grep -q 300000 "$work/client/size.txt" || { echo "valgrind: no size file"; failed=1; }

run critical 3 /ilog:critical.log /cmdfail:remaining.cmd /get:report.txt=first.txt \
  /!get:missing.txt /get:never.txt /put:notes.txt
printf '%s\n' 'cwd:/' 'type:binary' 'passive:yes' 'restart:yes' 'update:no' 'chkdate:no' \
  'tmstamp:yes' 'utcstamp:no' 'status:yes' 'epsv:no' 'pipeline:no' \
  "loccwd:$(cd "$work/client" && pwd -P)" \
  '!get:missing.txt' 'get:never.txt' 'put:notes.txt' > "$work/remaining"
same "$work/remaining" "$work/client/remaining.cmd"
grep -q 'Execution failed: FTP command failure (server response = 550)' \
  "$work/client/critical.log" || { echo "valgrind: the log lacks the failure"; failed=1; }

run logging 0 /log:switch.log /get:report.txt=logged.txt /nolog /get:report.txt=unlogged.txt \
  /log /rcmd:NOOP=200 /sleep:1
[ -s "$work/client/switch.log" ] && [ -s "$work/client/pellux.log" ] ||
  { echo "valgrind: the session logs were not written"; failed=1; }

# SIGINT during a sleep: the abort handler ends the run, still without errors or leaks.
(memcheck abort /ilog:abort.log /get:report.txt=before-abort.txt /sleep:30 /get:never.txt) &
abort_pid=$!
for _ in $(seq 300); do grep -q Sleeping "$work/abort.out" 2>/dev/null && break; sleep 0.1; done
kill -INT "$abort_pid" 2>/dev/null || true
for _ in $(seq 600); do kill -0 "$abort_pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$abort_pid" 2>/dev/null || true
abort_status=0
wait "$abort_pid" || abort_status=$?
judge abort 2 "$abort_status"
same "$root/report.txt" "$work/client/before-abort.txt"
grep -q '^User abort\.$' "$work/abort.out" || { echo "valgrind: no abort message"; failed=1; }
grep -q '\] - User abort\.$' "$work/client/abort.log" ||
  { echo "valgrind: no abort entry in the log"; failed=1; }
[ ! -e "$work/client/never.txt" ] || { echo "valgrind: the run went on after the abort"; failed=1; }

if [ "$failed" -ne 0 ]; then
  echo "valgrind: failed; the runs are in $work"
elif [ -n "${PELLUX_VG_KEEP:-}" ]; then
  echo "valgrind: the runs are in $work"
else
  rm -rf "$work"
fi
exit "$failed"
